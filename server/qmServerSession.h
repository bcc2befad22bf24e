// A running session of a server: three listening ports (event, UI, GL at base + 0, 1, 2) and the
// members that connect to them with their keys. What a connection then carries is the business
// of the server's own session class (serve).
#pragma once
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
struct qmServerClientLink {
    std::mutex lock;
    qmSocketHandle socket = qmInvalidSocket;
    bool alive = true;
    qmRPCBuffer buffer;
    // Sends one whole message; false once the client has gone.
    bool send(const qmRPCMessage& message);
};

// One member of a session: who it is, its key, the connections it has presented and the stream
// settings its event connection changes. Servers add their own per-member state.
struct qmServerMember {
    virtual ~qmServerMember() = default;
    uint32_t userId = 0;
    std::string user, host;
    std::array<uint8_t, 8> key{};
    std::shared_ptr<qmServerClientLink> link;
    bool taken[3] = {false, false, false}; // event, UI, GL connection presented
    int32_t codec = -1;
    uint32_t spoiling = 1;
    bool zlib = false;
    // The client has sent its opening settings (its latency comes last).
    bool settled = false;
    bool stateDirty = false;
    bool repaint = false;
};

// The connection kinds, in port order.
enum class qmServerConnection { Event = 0, Ui = 1, Gl = 2 };

class qmServerSession : public std::enable_shared_from_this<qmServerSession> {
  public:
    // program: the name that prefixes the lines of verbose; record: those lines also go to
    // standard output.
    qmServerSession(std::string name, uint32_t id, bool collaborative, std::string program,
                    bool verbose, bool record);
    virtual ~qmServerSession();
    qmServerSession(const qmServerSession&) = delete;
    qmServerSession& operator=(const qmServerSession&) = delete;

    // Starts the session: its ports (and what the server runs with it); false when it cannot.
    virtual bool open() { return listen(); }
    uint16_t basePort() const { return basePort_; }
    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    bool collaborative() const { return collaborative_; }

    // A member and its 8-byte key; the first one is the master (active user).
    std::array<uint8_t, 8> addMember(uint32_t userId, std::string user, std::string host,
                                     std::shared_ptr<qmServerClientLink> link);
    // Every member's (user id, user, host), in joining order.
    struct UserEntry {
        uint32_t userId;
        std::string user, host;
    };
    std::vector<UserEntry> users();
    // Sends the message on every member's session-manager connection.
    void notifyAll(const qmRPCMessage& message);
    std::shared_ptr<qmServerClientLink> masterLink();

    // Ends the session: closes every port and connection and waits for its threads. Never
    // called on one of them. Derived sessions call it in their destructor, before their own
    // members go.
    virtual void stop();
    // Called when the session ends by itself: the manager ends it on a thread of its own.
    std::function<void(std::shared_ptr<qmServerSession>)> onFinished;

  protected:
    // Picks three consecutive free ports and starts listening, at once or listenDelayMs later
    // (never with neverListen); false when no ports could be found.
    bool listen(int listenDelayMs = 0, bool neverListen = false);
    // A new member record of the server's own kind.
    virtual std::unique_ptr<qmServerMember> newMember() {
        return std::make_unique<qmServerMember>();
    }
    // Serves one connection whose hello carried the member's key; the socket is shut down after.
    virtual void serve(qmServerConnection kind, qmServerMember& member, qmSocketHandle socket) = 0;
    void spawn(std::function<void()> work);
    bool stopping() const { return stopping_.load(); }
    void say(const std::string& line);
    // Serves a member's event connection until it ends: reports each message, applies under
    // lock_ the stream settings every server shares (compressor, spoiling, zlib, the master's
    // moderated input, expose, the latency that ends the opening settings) and hands every
    // other message to `other` with lock_ held in `guard` and whether the member's input may
    // reach the session now (the server's own input).
    using EventHandler = std::function<void(const qmRPCMessage& message, bool mayInput,
                                            std::unique_lock<std::mutex>& guard)>;
    void serveEvents(qmServerMember& m, qmSocketHandle socket, uint16_t minor,
                     const EventHandler& other);
    // Sends the member its session state (codec, spoiling, active user, moderation, zlib from
    // (3,5) on) and marks it reported; false when the send failed.
    bool sendState(qmServerMember& m, qmSocketHandle socket, qmRPCBuffer& out, uint16_t minor);

    std::string name_;
    uint32_t id_;
    bool collaborative_;
    std::string program_;
    bool verbose_, record_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<qmServerMember>> members_;
    // Session-wide input moderation: only the active user's input reaches the session.
    bool moderated_ = false;
    uint32_t activeUser_ = 1;

  private:
    void acceptLoop(int kind, int listenDelayMs);
    void serveConnection(int kind, qmSocketHandle socket);

    uint16_t basePort_ = 0;
    // Bound from the start; listening at once or after the delay (under lock_).
    qmSocketHandle listeners_[3] = {qmInvalidSocket, qmInvalidSocket, qmInvalidSocket};
    bool listening_[3] = {false, false, false};
    std::vector<qmSocketHandle> sockets_;
    std::vector<std::thread> threads_;
};
