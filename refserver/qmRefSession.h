// A running session of the reference server: three listening ports (event, UI, GL at base + 0,
// 1, 2), the members that connect to them with their keys, the windows with their animated
// scenes, and the GL image stream of each member. The ports, members and hellos live in
// qmRefSession.cpp; each connection is served from a file of its own (qmRefEventConnection.cpp,
// qmRefUiConnection.cpp, qmRefGlConnection.cpp).
#pragma once
#include "qmPixelFormat.h"
#include "qmRPCBuffer.h"
#include "qmSocket.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class qmRPCMessage;

// The session-manager connection of one client, shared with the sessions that notify it.
struct qmRefClientLink {
    std::mutex lock;
    qmSocketHandle socket = qmInvalidSocket;
    bool alive = true;
    qmRPCBuffer buffer;
    // Sends one whole message; false once the client has gone.
    bool send(const qmRPCMessage& message);
};

struct qmRefSessionOptions {
    uint16_t minor = 5;
    int windows = 1;
    int32_t width = 64, height = 48;
    bool fixedFormat = false;
    int uiFormat = 0;      // 1..10: the UI connection offers this numbered layout, fixed
    std::string script;    // UI event sequence, one command a line
    uint32_t fps = 0;      // 0: as fast as acknowledgements allow
    uint32_t frames = 0;   // 0: no end
    int listenDelayMs = 0; // start listening this late
    bool neverListen = false;
    bool verbose = false;
    bool record = false; // received event messages to standard output
    bool desktop = false; // the client's windows are framed: pointer positions are window-relative
    // GL stream misbehaviour for the client's tests (see the server options): every third frame
    // of a window damaged ("zlib-lie", "codec-overclaim", "absurd-geometry"), or the stream
    // broken after its first frame ("reset-mid-frame", "unknown-id").
    std::string hostile;
};

// One line of --record output on standard output (whole, among the lines of other threads).
void qmRefRecordLine(const std::string& line);

class qmRefSession : public std::enable_shared_from_this<qmRefSession> {
public:
    qmRefSession(std::string name, uint32_t id, bool collaborative, qmRefSessionOptions options);
    ~qmRefSession();

    // Picks three consecutive free ports and starts listening (at once or later); false when no
    // ports could be found.
    bool open();
    uint16_t basePort() const { return basePort_; }
    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    bool collaborative() const { return collaborative_; }

    // A member and its 8-byte key; the first one is the master (active user).
    std::array<uint8_t, 8> addMember(uint32_t userId, std::string user, std::string host,
                                     std::shared_ptr<qmRefClientLink> link);
    // Every member's (user id, user, host), in joining order.
    struct UserEntry {
        uint32_t userId;
        std::string user, host;
    };
    std::vector<UserEntry> users();
    // Sends the message on every member's session-manager connection.
    void notifyAll(const qmRPCMessage& message);
    std::shared_ptr<qmRefClientLink> masterLink();

    // Ends the session: closes every port and connection and waits for its threads. Never
    // called on one of them.
    void stop();
    // Called when --frames is reached: the session ends on a thread of its own.
    std::function<void(std::shared_ptr<qmRefSession>)> onFinished;

    struct Member;

private:
    void acceptLoop(int kind);
    void serveConnection(int kind, qmSocketHandle socket);
    void serveEvent(Member& m, qmSocketHandle socket);
    void serveUi(Member& m, qmSocketHandle socket);
    void serveGl(Member& m, qmSocketHandle socket);
    void runScript(Member& m, qmSocketHandle socket, qmRPCBuffer& out, const qmPixelFormat& format, bool topDown);
    bool sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out);
    void spawn(std::function<void()> work);
    bool stopping() const { return stopping_.load(); }
    void say(const std::string& line);

    std::string name_;
    uint32_t id_;
    bool collaborative_;
    qmRefSessionOptions options_;
    uint16_t basePort_ = 0;
    qmSocketHandle listeners_[3] = {qmInvalidSocket, qmInvalidSocket, qmInvalidSocket};

    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Member>> members_;
    std::vector<qmSocketHandle> sockets_;
    std::vector<std::thread> threads_;
    // Session-wide input moderation: only the active user's input moves the scene.
    bool moderated_ = false;
    uint32_t activeUser_ = 1;
    int32_t pointerX_ = -1, pointerY_ = -1;
    uint32_t pointerWindow_ = 0; // X window number the pointer is in
};
