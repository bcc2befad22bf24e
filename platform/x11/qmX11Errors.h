// Shared by the X11 files: X errors logged instead of ending the process and caught around calls
// that may fail on a remote or limited server.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

// Installs the process's X error handler (once).
void qmX11InstallErrorHandler();

// Opens the display (null name: DISPLAY) after the process-wide set-up every connection needs.
// With a cookie, the connection presents that MIT-MAGIC-COOKIE-1 instead of what the user's
// authority file holds. Null when the display cannot be opened.
Display* qmX11OpenDisplay(const char* name, const std::vector<uint8_t>& cookie = {});

// While it lives, errors of its connection are counted here instead of logged. One trap at a
// time per process (traps are short: a call and a round trip).
class qmX11ErrorTrap {
public:
    explicit qmX11ErrorTrap(Display* display);
    ~qmX11ErrorTrap();
    qmX11ErrorTrap(const qmX11ErrorTrap&) = delete;
    qmX11ErrorTrap& operator=(const qmX11ErrorTrap&) = delete;
    // Waits for the server's answer to everything sent so far; true when an error came.
    bool failed();

private:
    Display* display_;
};
