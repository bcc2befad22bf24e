// A display without a window system: native windows are records with pixels, their geometry,
// visibility and stacking are kept for inspection, and input is injected as window-system
// messages that the event pump turns into events. Used by tests and headless runs.
#pragma once
#include "qmDisplay.h"

#include <functional>

class qmMemoryDisplay : public qmDisplayBase {
public:
    explicit qmMemoryDisplay(Mode mode = Desktop, qmPixelFormat format = buildFormat(10, 0),
                             int screens = 1);

    int screenCount() override { return screens_; }

    // Inspection.
    struct WindowState {
        int32_t xWindow, x, y, width, height;
        bool visible;
    };
    bool windowState(qmNativeWindow native, WindowState& out);
    std::vector<qmNativeWindow> stackingOrder(); // bottom to top
    size_t windowCount();

    // Window-system messages, dispatched by the next event pump.
    void injectKey(qmNativeWindow native, int virtualKey, bool pressed, bool extended = false,
                   std::u32string text = {}, uint32_t modifiers = 0);
    void injectPointer(qmNativeWindow native, uint32_t buttons, int32_t clientX, int32_t clientY,
                       bool buttonMessage, uint32_t modifiers = 0);
    void injectExpose(qmNativeWindow native);
    void injectFocus(qmNativeWindow native, bool in);

protected:
    bool createNative(Record& record) override;
    void destroyNative(Record& record) override;
    // A window system paints a window when it appears: the expose asks the server for its
    // whole contents, so nothing drawn before the window existed stays missing.
    void showNative(Record& record, bool visible) override;
    void moveNative(Record&) override {}
    void restackNative(const std::vector<Record*>& bottomToTop) override;
    void transfer(Record&, const std::vector<qmDrawRect>&) override {}
    void lowerAll() override;
    void setCapture(Record*) override {}
    bool dispatchOne(qmInputEvent& pending) override;

private:
    int screens_;
    qmNativeWindow next_ = 0x1000;
    std::vector<qmNativeWindow> order_;
    qmLock messageLock_;
    std::deque<std::function<qmInputEvent()>> messages_;
};
