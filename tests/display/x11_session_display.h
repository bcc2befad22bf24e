// Sessions shown on a private X server: while the object lives, every session's display is an
// X11 display there, in the mode given.
#pragma once
#include "qmClientSession.h"
#include "qmX11Display.h"

#include <memory>
#include <string>

class X11SessionDisplay {
  public:
    X11SessionDisplay(const std::string& display, qmDisplayBase::Mode mode) {
        qmSetSessionDisplayFactory([display, mode](bool) -> std::unique_ptr<qmDisplay> {
            std::string error;
            return qmX11Display::create(mode, display, error);
        });
    }
    ~X11SessionDisplay() { qmSetSessionDisplayFactory(nullptr); }
    X11SessionDisplay(const X11SessionDisplay&) = delete;
    X11SessionDisplay& operator=(const X11SessionDisplay&) = delete;
};
