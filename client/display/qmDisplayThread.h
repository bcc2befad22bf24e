// The façade through which a session holds its display: operations whose bit is set in the
// flags run on the display thread (one request at a time), the others on the caller's thread.
#pragma once
#include "qmDisplay.h"

#include <functional>
#include <memory>

class qmDisplayThread : public qmDisplay {
public:
    // Selection bits: which operations run on the display thread.
    enum : unsigned {
        FormatOps = 1, // format and screen queries
        WindowOps = 2, // window creation, changes and read-back
        DrawOps = 4,
        EventOps = 8,  // the event pump
        // What a session selects: windows and events on the display thread, drawing and format
        // queries on the caller's.
        SessionOps = WindowOps | EventOps,
        AllOps = ~0u,
    };
    // Operation codes of the requests.
    enum Op : int {
        OpFormat = 1, OpScreens = 2, OpCreate = 5, OpShow = 6, OpHide = 7, OpDestroy = 8,
        OpConfigure = 9, OpDraw = 10, OpPending = 11, OpNext = 12, OpRestack = 13, OpReadBack = 16,
        OpQuit = 255,
    };

    // Starts the display thread, which then owns the display (created on it by the factory,
    // since some window systems tie windows to the thread that made them).
    qmDisplayThread(std::function<std::unique_ptr<qmDisplay>()> factory, unsigned flags = SessionOps);
    ~qmDisplayThread() override;

    qmDisplay* display() const { return display_.get(); }
    unsigned flags() const { return flags_; }

    bool displayFormat(qmPixelFormat& format, bool& flag) override;
    int screenCount() override;
    qmNativeWindow createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t width,
                                int32_t height) override;
    void showWindow(qmNativeWindow native) override;
    void hideWindow(qmNativeWindow native) override;
    void destroyWindow(qmNativeWindow native) override;
    void configureWindow(qmNativeWindow native, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    void drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) override;
    // A surface is written in place only by the thread that opened it: when drawing runs on the
    // display thread there is no opening, and images are drawn.
    bool openSurface(qmNativeWindow native, int32_t width, int32_t height,
                     qmSurfaceWrite& out) override;
    void present(qmNativeWindow native, uint64_t generation,
                 const std::vector<qmDrawRect>& rects) override;
    void restack(const std::vector<qmNativeWindow>& bottomToTop) override;
    int pendingEvents() override;
    qmInputEvent nextEvent() override;
    bool readBack(qmNativeWindow native, qmWindowPixels& out) override;

    struct Shared; // request state shared with the display thread

private:
    // Runs the work on the display thread when its selection bit is set, else here.
    void request(unsigned bit, Op op, const std::function<void()>& work);

    unsigned flags_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<qmDisplay> display_;
};
