// A server's session manager: one thread per client connection, speaking the handshake, the
// authentication exchange and the session-manager protocol. The sessions it starts are made by
// the server's own factory.
#pragma once
#include "qmServerSession.h"
#include "qmSocket.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct qmServerOptions {
    std::string program = "qmrefserver"; // the server's name in its replies and diagnostics
    uint16_t port = 7051;
    uint16_t major = 3;
    uint16_t minor = 5;
    std::string authTag = "AUTH-PAM";
    bool haveUsers = false;                  // without a users file anyone may log in
    std::map<std::string, std::string> users; // name -> password
    bool collaborative = false;
    bool joinRequests = false; // joins wait for the master's answer; members get user lists
    uint32_t pipes = 4;
    bool verbose = false;
    // Misbehaviour on purpose, for the client's tests: "double-outcome" repeats a start's
    // outcome notice, "stranger-termination" follows it with a termination notice for a session
    // nobody started, "silent-stop" never answers a stop request, "silent-after-accept" takes
    // connections and never says a word, "huge-length-manager" meets a stop request with a
    // notice claiming far more bytes than it sends; the session's modes are in its options.
    std::string hostile;
    bool record = false; // stop requests as lines on standard output
    // Checks a login when set (instead of the users file).
    std::function<bool(const std::string& user, const std::string& password)> checkLogin;
    // The size of every screen an outcome reports.
    uint16_t screenWidth = 1920, screenHeight = 1080;
};

// What a start asks of the server's session factory.
struct qmServerSessionRequest {
    std::string name;
    uint32_t id = 0;
    bool collaborative = false;
    bool desktop = false; // the client's windows are framed
    uint16_t minor = 5;
    bool verbose = false;
};
// Makes a session (the manager opens it); nullptr when the server cannot run one more.
using qmServerSessionFactory =
    std::function<std::shared_ptr<qmServerSession>(const qmServerSessionRequest&)>;

// Reads "name:password" lines (blank lines and lines starting with '#' skipped); false when the
// file cannot be read.
bool qmServerReadUsers(const char* path, std::map<std::string, std::string>& users);

class qmServerSessionManager {
  public:
    qmServerSessionManager(qmServerOptions options, qmServerSessionFactory factory)
        : options_(std::move(options)), factory_(std::move(factory)) {}

    // Serves one client until it closes the connection or sends something unreadable; closes
    // the socket.
    void serve(qmSocketHandle socket);

    const qmServerOptions& options() const { return options_; }

  private:
    struct Session {
        std::string owner;
        bool collaborative = false;
        uint32_t id = 0;
        uint32_t members = 1;
        std::shared_ptr<qmServerSession> running;
    };
    // Removes the session from the table (if it is still there), tells its members it ended and
    // stops it on a thread of its own.
    void endSession(const std::shared_ptr<qmServerSession>& session, bool notify);

    qmServerOptions options_;
    qmServerSessionFactory factory_;
    std::mutex lock_; // the session table is shared by the client threads
    std::map<std::string, Session> sessions_;
    uint32_t nextSessionId_ = 1;
    // Join requests waiting for the master's answer: request id -> answer (-1 none yet).
    std::condition_variable answered_;
    std::map<uint32_t, int> answers_;
    uint32_t nextRequestId_ = 1;

    friend class qmServerClient;
};
