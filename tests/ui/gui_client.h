// Helpers for driving the real qmclient under a private Xvfb as a person would: start it with
// its own environment, find its windows, click and type with xdotool, read what the screen
// shows, and wait for its exit status. Every wait has a time-out; the client is killed and its
// directory removed when the helper goes.
#pragma once
#include "drop_down.h"
#include "qmProcess.h"
#include "qmSystem.h"
#include "qmX11.h"
#include "wait_until.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The first window whose name is exactly `name`, 0 when there is none.
inline unsigned long findWindow(const XvfbServer& x, const std::string& name) {
    std::string out = x.capture("xdotool search --name " + shellQuote("^" + name + "$") + " 2>/dev/null | head -1");
    return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

inline unsigned long waitForWindow(const XvfbServer& x, const std::string& name, int timeoutMs = 15000) {
    unsigned long id = 0;
    waitUntil([&] { return (id = findWindow(x, name)) != 0; }, timeoutMs);
    return id;
}

// A shown window of exactly this size (the remote windows have no name), 0 when none.
inline unsigned long findShownWindowOfSize(const XvfbServer& x, int width, int height) {
    std::string ids = x.capture("xdotool search --onlyvisible --name '' 2>/dev/null");
    std::istringstream list(ids);
    std::string id;
    const std::string wanted = "Geometry: " + std::to_string(width) + "x" + std::to_string(height);
    while (list >> id)
        if (x.capture("xdotool getwindowgeometry " + id).find(wanted) != std::string::npos)
            return std::strtoul(id.c_str(), nullptr, 10);
    return 0;
}

// The xdotool commands of a click at (px, py) inside the window.
inline std::string clickCommands(unsigned long window, int px, int py) {
    // Without a window manager nothing raises a window that is clicked: raise it first. (No
    // --sync: it waits for a motion that never comes when the pointer is already there.)
    return "windowraise " + std::to_string(window) + " mousemove --window " +
           std::to_string(window) + " " + std::to_string(px) + " " + std::to_string(py) +
           " sleep 0.1 click 1";
}
inline void clickIn(const XvfbServer& x, unsigned long window, int px, int py) {
    x.run("xdotool " + clickCommands(window, px, py));
}

// Keys go to the window under the pointer (no window manager): point at it first.
inline void typeText(const XvfbServer& x, const std::string& text) {
    x.run("xdotool type --delay 20 " + shellQuote(text));
}
inline void pressKeys(const XvfbServer& x, const std::string& keys) { x.run("xdotool key --delay 30 " + keys); }
// Opens a drop-down list at (px, py) of the window and clicks the entry below the current one
// (the list opens with the current entry over the control).
inline void pickNextEntry(const XvfbServer& x, unsigned long window, int px, int py) {
    EXPECT_EQ(pickFromDropDown(x, clickCommands(window, px, py),
                               "mousemove_relative 0 18 sleep 0.1 click 1"),
              "");
}

// Asks the window to close as a window manager's close button does.
inline bool closeWindow(const XvfbServer& x, unsigned long window) {
    std::unique_ptr<qmX11TestInput> input = qmX11TestInput::open(x.display());
    return input && input->askToClose(window);
}

// Keys for one window: a running session's display holds the keyboard focus for its remote
// windows, so the focus is given to the window first.
inline void pressKeysIn(const XvfbServer& x, unsigned long window, const std::string& keys) {
    x.run("xdotool windowfocus " + std::to_string(window) + " key --delay 30 " + keys);
}

// How many pixels of the rectangle are nearly black: a button's caption is black when the button
// is enabled and grey when it is not.
inline int darkPixels(const RgbImage& img, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h && y < img.height; ++y)
        for (int x = x0; x < x0 + w && x < img.width; ++x) {
            uint32_t p = img.pixel(x, y);
            if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++n;
        }
    return n;
}

// A push button's caption area (inside its frame) shows black text: it is enabled.
inline bool buttonEnabled(const XvfbServer& x, unsigned long window, int bx, int by, int bw, int bh) {
    // The window is read from the screen: other windows must not cover it.
    x.run("xdotool windowraise " + std::to_string(window));
    RgbImage img;
    if (!grabScreen(x, img, window)) return false;
    return darkPixels(img, bx + 4, by + 4, bw - 8, bh - 8) > 10;
}

// One qmclient run under the server, with standard error kept in a file.
class ClientRun {
public:
    ClientRun(const XvfbServer& x, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        dir_ = std::filesystem::temp_directory_path() /
               ("qm-gui-" + std::to_string(qmProcessId()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        std::string command = "cd " + shellQuote(dir_.string()) + " && env DISPLAY=" + x.display() +
                              " QUARVEL_ROOT=" + shellQuote(dir_.string());
        for (const std::string& e : env) command += " " + shellQuote(e);
        command += " " + shellQuote(std::string(QM_CLIENT));
        for (const std::string& a : args) command += " " + shellQuote(a);
        command += " 2>" + shellQuote((dir_ / "stderr").string()) + " & echo $!; wait $!; echo $? >" +
                   shellQuote((dir_ / "status").string());
        started_ = qmSpawnProcess({"/bin/sh", "-c", command}, shell_);
        std::string line;
        if (started_ && qmReadLine(shell_.stdoutFd, line, 5000)) pid_ = std::atoi(line.c_str());
    }
    ~ClientRun() {
        // A sanitizer build of the client reports its findings on standard error.
        const std::string err = errors();
        for (const char* finding : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "runtime error:"})
            if (err.find(finding) != std::string::npos) ADD_FAILURE() << "qmclient: " << err;
        if (pid_ > 0 && !exited()) qmRunShellCommand(("kill -9 " + std::to_string(pid_) + " 2>/dev/null").c_str());
        qmStopProcess(shell_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    bool started() const { return pid_ > 0; }
    bool exited() const { return std::filesystem::exists(dir_ / "status"); }
    // The exit status once the client has ended within the time, else nothing.
    std::optional<int> waitExit(int timeoutMs) {
        if (!waitUntil([&] { return exited() && !read("status").empty(); }, timeoutMs)) return std::nullopt;
        return std::atoi(read("status").c_str());
    }
    std::string errors() const { return read("stderr"); }
    bool errorsContain(const std::string& text, int timeoutMs) {
        return waitUntil([&] { return errors().find(text) != std::string::npos; }, timeoutMs);
    }
    const std::filesystem::path& directory() const { return dir_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
    qmChildProcess shell_;
    bool started_ = false;
    int pid_ = -1;
};
