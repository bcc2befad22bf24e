// Shared by the X11 files: X errors logged instead of ending the process and caught around calls
// that may fail on a remote or limited server.
#pragma once
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Installs the process's X error handler (once).
void qmX11InstallErrorHandler();

// Opens the display (null name: DISPLAY) after the process-wide set-up every connection needs.
// With a cookie, the connection presents that MIT-MAGIC-COOKIE-1 instead of what the user's
// authority file holds. Null when the display cannot be opened.
Display* qmX11OpenDisplay(const char* name, const std::vector<uint8_t>& cookie = {});

// A connection whose X server may go away without taking the process along: when the
// connection breaks, *lost becomes true and Xlib's calls on it return without effect (instead of
// ending the process, as they do for every other connection). Close it with qmX11CloseSurvivor.
void qmX11SurviveLoss(Display* display, std::atomic<bool>* lost);
// Closes such a connection; one that broke (or whose server is seen gone) is let go instead.
void qmX11CloseSurvivor(Display* display, std::atomic<bool>* lost);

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
