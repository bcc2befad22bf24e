// What the UI connection's window messages do on this side: the session's remote windows
// become native windows of its display (entered in the window registry), get their geometry,
// visibility, contents and stacking order.
#pragma once
#include "qmDisplay.h"
#include "qmPixelFormat.h"
#include "qmUiProtocol.h"

#include <functional>
#include <map>
#include <vector>

class qmRemoteWindows {
  public:
    explicit qmRemoteWindows(qmDisplay& display) : display_(display) {}
    // The windows it made leave the registry; the display itself destroys their natives.
    ~qmRemoteWindows();
    qmRemoteWindows(const qmRemoteWindows&) = delete;
    qmRemoteWindows& operator=(const qmRemoteWindows&) = delete;

    // The UI connection's formats: window contents arrive in the stream format and are drawn
    // in the display format.
    void setFormats(const qmPixelFormat& stream, bool streamFlag, const qmPixelFormat& display, bool displayFlag);
    // Carries out one window event (the other kinds are not about windows and are ignored).
    // Events about window ids the registry does not know are ignored too.
    void apply(const qmUiEvent& event);

    // Told each window id once it is registered (true) or gone (false): the GL pipeline draws
    // the frames that came before the window.
    void setWindowHook(std::function<void(int32_t window, bool registered)> hook) {
        hook_ = std::move(hook);
    }

private:
    void create(const qmUiEvent& event);
    void destroy(int32_t window);
    void drawContents(const qmUiEvent& event);

    qmDisplay& display_;
    std::function<void(int32_t, bool)> hook_;
    qmPixelFormat stream_, target_;
    bool streamFlag_ = false, targetFlag_ = false;
    std::vector<uint8_t> contents_, converted_;
    std::vector<int32_t> windows_; // ids put into the window registry
    struct Size {
        int32_t width, height;
    };
    std::map<int32_t, Size> sizes_; // of the windows made, as last created or configured
};
