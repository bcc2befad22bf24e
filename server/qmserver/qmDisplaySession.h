// A session of qmserver: an X display (given, or an X server of its own with the session's
// programs on it) whose top-level windows are the session's remote windows. The display's
// windows, damage and pixels come through the X11 layer; the members' input goes back into it.
// Each connection is served from a file of its own (qmDisplayEventConnection.cpp,
// qmDisplayUiConnection.cpp, qmDisplayGlConnection.cpp).
#pragma once
#include "qmPixelFormat.h"
#include "qmProcess.h"
#include "qmServerSession.h"
#include "qmX11ServedDisplay.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct qmDisplaySessionOptions {
    std::string display;          // the X display to serve; empty: start one
    std::vector<std::string> run; // shell commands run on the display; the last to end ends it
    int32_t width = 1280, height = 1024; // the screen of a display started here
    uint16_t minor = 5;
    bool verbose = false;
    bool desktop = false; // the client's windows are framed: pointer positions are window-relative
};

class qmDisplaySession : public qmServerSession {
  public:
    qmDisplaySession(std::string name, uint32_t id, bool collaborative,
                     qmDisplaySessionOptions options);
    ~qmDisplaySession() override;

    // Starts the X server (when none is given), the programs and the watch of the display, then
    // listens. False when any of it fails.
    bool open() override;
    void stop() override;

    struct Member;
    // A top-level window as the session numbers it, bottom to top in windows_.
    struct Window {
        int32_t id = 0;
        uint64_t xid = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
        bool operator==(const Window&) const = default;
    };

  protected:
    std::unique_ptr<qmServerMember> newMember() override;
    void serve(qmServerConnection kind, qmServerMember& member, qmSocketHandle socket) override;

  private:
    bool startDisplay(std::string& name);
    void watchDisplay();
    void watchProgram(size_t index);
    void serveEvent(Member& m, qmSocketHandle socket);
    void serveUi(Member& m, qmSocketHandle socket);
    void serveGl(Member& m, qmSocketHandle socket);
    bool sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out);

    qmDisplaySessionOptions options_;
    std::mutex stopLock_;
    std::unique_ptr<qmX11ServedDisplay> display_;
    std::mutex inputLock_; // the injector: one member's event at a time
    std::unique_ptr<qmX11Injector> injector_;
    qmChildProcess xserver_;
    // The X server started here admits only what presents this cookie: the session's own
    // connections and its programs (the authority file in a directory of this user's alone).
    std::vector<uint8_t> cookie_;
    std::string authorityDirectory_, authorityFile_;
    std::vector<qmChildProcess> programs_; // each watched by a thread of its own
    size_t programsLeft_ = 0;

    // Under lock_: the windows and their numbers, and each change counted.
    std::vector<Window> windows_;
    std::map<uint64_t, int32_t> ids_;
    int32_t nextId_ = 1;
    uint64_t windowsVersion_ = 0;
};

struct qmDisplaySession::Member : qmServerMember {
    // The windows the GL stream draws into, as the UI connection has shown them to the client
    // (created, mapped, of a size the stream can carry); each change counts in streamedVersion.
    struct StreamWindow {
        int32_t id;
        uint64_t xid;
        int32_t width, height;
        bool operator==(const StreamWindow&) const = default;
    };
    std::vector<StreamWindow> streamed;
    uint64_t streamedVersion = 0;
    bool windowsReady = false;
    // Damage this member's stream has not sent yet, by window id, in window coordinates.
    std::map<int32_t, std::vector<qmX11Rect>> damage;
    uint32_t buttons = 0; // the pointer's buttons as the member last held them
};

// Window sizes the GL stream carries.
inline bool qmStreamable(int32_t w, int32_t h) {
    return w > 0 && h > 0 && w <= 8192 && h <= 8192;
}
