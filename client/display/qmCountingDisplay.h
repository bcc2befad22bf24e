// A display that passes everything to another display and counts the images drawn: for tools
// and benchmarks that watch a session's display of either kind.
#pragma once
#include "qmDisplay.h"

#include <atomic>
#include <memory>

class qmCountingDisplay : public qmDisplay {
public:
    explicit qmCountingDisplay(std::unique_ptr<qmDisplay> inner) : inner_(std::move(inner)) {}

    qmDisplay& inner() const { return *inner_; }
    int drawn() const { return drawn_.load(); }

    bool displayFormat(qmPixelFormat& f, bool& flag) override { return inner_->displayFormat(f, flag); }
    int screenCount() override { return inner_->screenCount(); }
    qmNativeWindow createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t w, int32_t h) override {
        return inner_->createWindow(xWindow, x, y, w, h);
    }
    void showWindow(qmNativeWindow n) override { inner_->showWindow(n); }
    void hideWindow(qmNativeWindow n) override { inner_->hideWindow(n); }
    void destroyWindow(qmNativeWindow n) override { inner_->destroyWindow(n); }
    void configureWindow(qmNativeWindow n, int32_t x, int32_t y, int32_t w, int32_t h) override {
        inner_->configureWindow(n, x, y, w, h);
    }
    void drawImage(qmNativeWindow n, int32_t x, int32_t y, const qmImageDesc& image) override {
        inner_->drawImage(n, x, y, image);
        ++drawn_;
    }
    bool openSurface(qmNativeWindow n, int32_t w, int32_t h, qmSurfaceWrite& out) override {
        return inner_->openSurface(n, w, h, out);
    }
    // An image written in place counts as drawn when it is shown.
    void present(qmNativeWindow n, uint64_t generation,
                 const std::vector<qmDrawRect>& rects) override {
        inner_->present(n, generation, rects);
        ++drawn_;
    }
    void restack(const std::vector<qmNativeWindow>& order) override { inner_->restack(order); }
    int pendingEvents() override { return inner_->pendingEvents(); }
    qmInputEvent nextEvent() override { return inner_->nextEvent(); }
    bool readBack(qmNativeWindow n, qmWindowPixels& out) override { return inner_->readBack(n, out); }

private:
    std::unique_ptr<qmDisplay> inner_;
    std::atomic<int> drawn_{0};
};
