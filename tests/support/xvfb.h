// A private X server for tests: an Xvfb started on a free display and always ended, plus
// screenshots and command runs against it. Nothing here reads the caller's DISPLAY.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct XvfbOptions {
    int width = 1024;
    int height = 768;
    int depth = 24;
    // Extensions to enable ("+extension NAME") and to disable ("-extension NAME"), e.g. "MIT-SHM".
    // The "{}" lets designated initialisers leave them out without a g++ warning.
    std::vector<std::string> enable{};
    std::vector<std::string> disable{};
    // How long to wait for the server to report its display number.
    int startTimeoutMs = 10000;
};

// An Xvfb process on a display number it picks itself (-displayfd), listening on the local
// socket only. Ended (and reaped) when the object goes, also when it failed to start.
class XvfbServer {
public:
    explicit XvfbServer(XvfbOptions options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True once the server has reported its display number; error() says why not.
    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    // ":N", the name to give to clients.
    const std::string& display() const { return display_; }
    int displayNumber() const { return number_; }
    // The server's process id (-1 when it never started or has been ended).
    int pid() const { return pid_; }
    const XvfbOptions& options() const { return options_; }

    // Runs a shell command with DISPLAY set to this server: its exit status, -1 when it could not
    // run. run() throws its output away; capture() returns standard output (status optional).
    int run(const std::string& command) const;
    std::string capture(const std::string& command, int* status = nullptr) const;

    // Ends the server now (the destructor does it otherwise).
    void stop();

private:
    std::string environment() const;

    XvfbOptions options_;
    int pid_ = -1;
    int stdoutFd_ = -1;
    int number_ = -1;
    std::string display_;
    std::string error_;
};

// Pixels read from the X server, 8-bit R, G, B per pixel, rows top-down.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // 0xRRGGBB at (x, y).
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Reads the root window (window 0) or one window of the server as xwd dumps it; false on failure.
bool grabScreen(const XvfbServer& server, RgbImage& out, unsigned long window = 0);

// Where saveScreenshot() puts NAME: <build>/test-screens/NAME.png.
std::string screenshotPath(const std::string& name);

// Saves the root window (window 0) or one window as <build>/test-screens/NAME.png so a person can
// look at what a test saw; false on failure.
bool saveScreenshot(const XvfbServer& server, const std::string& name, unsigned long window = 0);
