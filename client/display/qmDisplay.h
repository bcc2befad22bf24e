// The display: native windows that show remote windows, filled by the image pipeline and the
// source of input events. Backends: the in-memory display (tests, headless runs) and X11.
#pragma once
#include "qmDraw.h"
#include "qmImageDesc.h"
#include "qmPixelFormat.h"
#include "qmThread.h"
#include "qmWindowRegistry.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a display reports about the user's input and its windows.
enum class qmInputType : int32_t { None = 0, Key = 1, Pointer = 2, Expose = 3, FocusIn = 4, FocusOut = 5 };

// One input event; each type fills its own fields, the others stay 0.
struct qmInputEvent {
    qmInputType type = qmInputType::None;
    // Key: pressed or released, the key symbol and the virtual-key code it came from.
    bool pressed = false;
    uint32_t symbol = 0;
    int32_t virtualKey = 0;
    // Pointer: the buttons held, the position and the X window number of the remote window.
    uint32_t buttons = 0;
    int32_t x = 0, y = 0;
    int32_t xWindow = 0;
    // Key and Pointer: the modifier mask at the time of the event.
    uint32_t modifiers = 0;
    // Expose, FocusIn, FocusOut: the native window.
    qmNativeWindow window = 0;

    static qmInputEvent key(bool pressed, uint32_t symbol, uint32_t modifiers, int32_t virtualKey) {
        qmInputEvent e;
        e.type = qmInputType::Key;
        e.pressed = pressed;
        e.symbol = symbol;
        e.modifiers = modifiers;
        e.virtualKey = virtualKey;
        return e;
    }
    static qmInputEvent pointer(uint32_t buttons, int32_t x, int32_t y, int32_t xWindow, uint32_t modifiers) {
        qmInputEvent e;
        e.type = qmInputType::Pointer;
        e.buttons = buttons;
        e.x = x;
        e.y = y;
        e.xWindow = xWindow;
        e.modifiers = modifiers;
        return e;
    }
    static qmInputEvent onWindow(qmInputType type, qmNativeWindow window) {
        qmInputEvent e;
        e.type = type;
        e.window = window;
        return e;
    }
    static qmInputEvent expose(qmNativeWindow window) { return onWindow(qmInputType::Expose, window); }
    static qmInputEvent focus(bool in, qmNativeWindow window) {
        return onWindow(in ? qmInputType::FocusIn : qmInputType::FocusOut, window);
    }

    bool operator==(const qmInputEvent&) const = default;
};

// A window's current contents: rows top first, width x bytes per pixel apart.
struct qmWindowPixels {
    int32_t width = 0;
    int32_t height = 0;
    qmPixelFormat format;
    std::vector<uint8_t> bits;
};

// A window's surface opened for writing in place (qmDisplay::openSurface). While it is held the
// surface is neither made anew, destroyed, drawn into nor read by anyone else, so the writer may
// take its time; it is given back by release() or with the object.
class qmSurfaceWrite {
  public:
    qmSurfaceWrite() = default;
    qmSurfaceWrite(const qmSurfaceWrite&) = delete;
    qmSurfaceWrite& operator=(const qmSurfaceWrite&) = delete;

    bool held() const { return lock_.owns_lock(); }
    // Records that the surface now holds what this write left, and returns the stamp of that
    // content: a later opening finds the same stamp exactly when nobody else touched the pixels.
    uint64_t written();
    void release();

    qmDibSurface surface;    // where and how to write
    uint64_t stamp = 0;      // the content's stamp at opening
    uint64_t generation = 0; // the surface's: a new one for each surface made

  private:
    friend class qmDisplayBase;
    std::unique_lock<std::mutex> lock_;
    uint64_t* recordStamp_ = nullptr;
};

// A new, never used stamp for a surface or its content.
uint64_t qmNextSurfaceStamp();

class qmDisplay {
public:
    virtual ~qmDisplay() = default;

    // The screen's pixel layout and row orientation; false when the screen has none usable.
    virtual bool displayFormat(qmPixelFormat& format, bool& flag) = 0;
    virtual int screenCount() = 0;
    // A hidden native window for the remote window (X window number), or 0.
    virtual qmNativeWindow createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t width,
                                        int32_t height) = 0;
    virtual void showWindow(qmNativeWindow native) = 0;
    virtual void hideWindow(qmNativeWindow native) = 0;
    virtual void destroyWindow(qmNativeWindow native) = 0;
    virtual void configureWindow(qmNativeWindow native, int32_t x, int32_t y, int32_t width,
                                 int32_t height) = 0;
    // Draws the image's update rectangles at (x, y) in the window.
    virtual void drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) = 0;
    // Opens the window's surface for writing in place when the window has one of exactly
    // width x height; waits first for the window system to finish reading it. False (and nothing
    // held) otherwise: the caller then draws with drawImage.
    virtual bool openSurface(qmNativeWindow, int32_t /*width*/, int32_t /*height*/,
                             qmSurfaceWrite&) {
        return false;
    }
    // Shows rectangles already written into the window's surface in place, unless the window's
    // surface is no longer the one of that generation.
    virtual void present(qmNativeWindow, uint64_t /*generation*/, const std::vector<qmDrawRect>&) {}
    // Stacks the windows, given bottom to top, with the last one on top.
    virtual void restack(const std::vector<qmNativeWindow>& bottomToTop) = 0;
    // Dispatches waiting window-system messages into the event queue; returns its length.
    virtual int pendingEvents() = 0;
    virtual qmInputEvent nextEvent() = 0;
    // A copy of the window's pixels.
    virtual bool readBack(qmNativeWindow native, qmWindowPixels& out) = 0;
};

// What both backends share: the window records with their drawing surfaces, the display lock,
// the event queue, and the key and pointer rules that turn window-system messages into events.
class qmDisplayBase : public qmDisplay {
public:
    enum Mode { Overlay, Desktop };
    qmDisplayBase(Mode mode, qmPixelFormat format);

    Mode mode() const { return mode_; }
    bool displayFormat(qmPixelFormat& format, bool& flag) override;
    qmNativeWindow createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t width,
                                int32_t height) override;
    void showWindow(qmNativeWindow native) override;
    void hideWindow(qmNativeWindow native) override;
    void destroyWindow(qmNativeWindow native) override;
    void configureWindow(qmNativeWindow native, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    void drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) override;
    bool openSurface(qmNativeWindow native, int32_t width, int32_t height,
                     qmSurfaceWrite& out) override;
    void present(qmNativeWindow native, uint64_t generation,
                 const std::vector<qmDrawRect>& rects) override;
    void restack(const std::vector<qmNativeWindow>& bottomToTop) override;
    int pendingEvents() override;
    qmInputEvent nextEvent() override;
    bool readBack(qmNativeWindow native, qmWindowPixels& out) override;

    // The window procedure's rules; each returns the pending event (type None: nothing to send).
    qmInputEvent onKey(qmNativeWindow native, int virtualKey, bool pressed, bool extended,
                       const std::u32string& text, uint32_t modifiers);
    qmInputEvent onPointer(qmNativeWindow native, uint32_t buttons, int32_t clientX,
                           int32_t clientY, bool buttonMessage, uint32_t modifiers);
    qmInputEvent onPaint(qmNativeWindow native);
    qmInputEvent onFocus(qmNativeWindow native, bool in);
    // Overlay windows cannot be moved: a window found elsewhere is put back.
    void onMoved(qmNativeWindow native, int32_t x, int32_t y);

    bool lowered() const { return lowered_; }
    bool pointerCaptured() const { return captured_; }

    // What a backend keeps behind a window's surface (the window system's image of it). The
    // window's record owns it, so that it goes with the window and with nothing else.
    class Backing {
      public:
        virtual ~Backing() = default;
    };

protected:
    struct Record {
        qmNativeWindow native = 0;
        int32_t xWindow = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool visible = false;
        std::vector<uint8_t> pixels;
        qmDibSurface surface;
        std::unique_ptr<Backing> backing;
        // Held by whoever writes or reads the surface's pixels, taken after the display lock: a
        // write in place holds it without the display lock, and a resize or destroy waits for it.
        std::mutex pixelsLock;
        uint64_t generation = 0; // changes with each surface made
        uint64_t stamp = 0;      // changes with each write of the pixels
    };

    // Backend hooks, called with the display lock held.
    virtual bool createNative(Record& record) = 0;
    virtual void destroyNative(Record& record) = 0;
    virtual void showNative(Record& record, bool visible) = 0;
    virtual void moveNative(Record& record) = 0;
    virtual void restackNative(const std::vector<Record*>& bottomToTop) = 0;
    // Copies the drawn rectangles from the surface to the window.
    virtual void transfer(Record& record, const std::vector<qmDrawRect>& rects) = 0;
    virtual void lowerAll() = 0;
    virtual void setCapture(Record* record) = 0;
    // Dispatches one waiting window-system message; false when none waits. The message's event
    // (possibly type 0) is returned through pending.
    virtual bool dispatchOne(qmInputEvent& pending) = 0;

    // Gives the record's surface the record's size in the display format (memory of our own
    // unless the backend has a better place); false when no surface can be made.
    virtual bool resizeSurface(Record& record);
    // Called before the surface's pixels are written: the window system may still be reading
    // what the last transfer sent.
    virtual void beforeWrite(Record&) {}
    Record* find(qmNativeWindow native);

    qmLock lock_; // the display lock
    std::map<qmNativeWindow, std::unique_ptr<Record>> records_;
    qmPixelFormat format_;

private:
    Mode mode_;
    qmLock queueLock_;
    std::deque<qmInputEvent> queue_;
    qmNativeWindow lastKeyWindow_ = 0;
    uint32_t lastKeySymbol_ = 0;
    bool lastKeyPressed_ = false;
    uint32_t lastModifiers_ = 0;
    uint32_t lastButtons_ = 0;
    int32_t lastX_ = -1, lastY_ = -1;
    bool captured_ = false;
    bool lowered_ = false;
};
