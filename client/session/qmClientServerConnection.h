// The connection to the session manager: set-up (handshake, authentication module, protocol,
// server information), login, and the session-manager notices as queued events.
#pragma once
#include "qmAuthConnection.h"
#include "qmClientSession.h"
#include "qmXClientServerProtocol.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t qmDefaultServerPort = 7051;

// Where the connection stands with sessions.
enum class qmSessionState : uint32_t {
    SetUp = 0,       // constructed, set-up not finished
    Idle = 1,        // connected, no session and no request outstanding
    Requesting = 2,  // a start or join request is being sent
    JoinSent = 3,    // waiting for the outcome of a join
    StartSent = 4,   // waiting for the outcome of a start
    Active = 5,      // a session runs
};

class qmClientServerConnection : public qmAuthConnection, public qmSessionStatusReceiver {
public:
    // Over a connected socket, which the connection owns and closes. Registers the built-in
    // "AUTH-PAM" module and works out this machine's host name.
    qmClientServerConnection(qmSocketHandle socket, uint32_t serverAddressNet);
    ~qmClientServerConnection() override;

    // The whole set-up: handshake and module choice, the protocol for the agreed version (16
    // when there is none), the server information. 0 or the failing step's code.
    qmErrorCode handshake() override;
    // Notices of the session-manager protocol become events; a notice whose body cannot be read
    // breaks the connection (Warning "error when reading event (id=0x%0x)", 3).
    qmErrorCode createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) override;

    qmXClientServerProtocol* protocol() const { return protocol_.get(); }
    qmSessionState sessionState() const { return sessionState_.load(); }

    // Requests; the session itself is made when the server's outcome notice arrives. 4 when a
    // session of that name is already listed.
    qmErrorCode startSession(uint32_t pipes, bool desktopSharing, uint32_t interfaceNet, bool collaborative,
                             const char* sessionName, const std::vector<uint32_t>& screens);
    qmErrorCode startExplicitSession(const char* videoGroup, uint32_t interfaceNet, bool collaborative,
                                     const char* sessionName);
    qmErrorCode startGroupSession(const char* videoGroup, bool collaborative, uint32_t interfaceNet,
                                  const char* sessionName, const std::vector<uint32_t>& screens);
    qmErrorCode joinSession(uint32_t interfaceNet, const char* sessionName);
    qmErrorCode answerJoinRequest(int32_t requestId, bool accepted);
    // Whether QMX_FREE_JOIN is present, read once per query.
    bool freeJoinAllowed();
    qmErrorCode stopSession(const char* sessionName);
    // Removes a session that ended by itself from the list, as a termination notice would (the
    // state returns to idle); 5 when no session has that name.
    qmErrorCode dropSession(const char* sessionName);
    // A start or join whose outcome has not come within the server time-out is given up: the
    // state returns to idle and a kind 7 event says so. True when that happened now.
    bool expireOutcome();

    // Parameter changes: forwarded to the named (or own, null name) session; recorded while
    // its start is pending (11); otherwise a Warning and 5.
    qmErrorCode setCompressor(const char* compressor) { return setCompressor(nullptr, compressor); }
    qmErrorCode setCompressor(const char* sessionName, const char* compressor);
    qmErrorCode setSpoiling(uint32_t mode) { return setSpoiling(nullptr, mode); }
    qmErrorCode setSpoiling(const char* sessionName, uint32_t mode);
    qmErrorCode setZlib(bool on) { return setZlib(nullptr, on); }
    qmErrorCode setZlib(const char* sessionName, bool on);
    qmErrorCode setActiveScreens(const std::vector<uint32_t>& screens) { return setActiveScreens(nullptr, screens); }
    qmErrorCode setActiveScreens(const char* sessionName, const std::vector<uint32_t>& screens);
    qmErrorCode refresh(const char* sessionName);
    qmErrorCode setControlValue(const char* sessionName, uint32_t value);
    qmErrorCode setControlValue(uint32_t value) { return setControlValue(nullptr, value); }
    qmErrorCode setModeratedInput(const char* sessionName, bool on);
    qmErrorCode setModeratedInput(bool on) { return setModeratedInput(nullptr, on); }
    qmErrorCode setLatency(uint32_t value) { return setLatency(nullptr, value); }
    qmErrorCode setLatency(const char* sessionName, uint32_t value);

    // The listed sessions, newest first (under the connection lock).
    size_t sessionCount();
    qmClientSession* findSession(const char* sessionName);
    uint32_t ownUserId() const { return ownUserId_.load(); }
    qmClientSession* currentSession() const { return currentSession_.load(); }

    // A running session's state report becomes a kind 6 event.
    void sessionStatus(qmClientSession& session, const std::optional<std::string>& compressor, uint32_t spoiling,
                       uint32_t zlib, uint32_t activeUser, uint32_t moderated) override;
    // A session that ended by itself becomes a kind 7 event.
    void sessionFailed(qmClientSession& session, const std::string& reason) override;
    const char* clientHostName() const { return clientHostName_; }

    bool serverFlagA() const { return flagA_; }
    bool collaborationAllowed() const { return collaboration_; }
    uint32_t serverValueC() const { return valueC_; }
    const std::string& serverText() const { return serverInfoText_; }
    const std::vector<std::string>& serverNames() const { return serverNames_; }

    // The client host name rule: a name without a '.' gets '.' and the domain appended (the
    // domain cut to fit the 256-byte field); a null domain leaves the name ending with the '.'.
    static void qualifyHostName(const char* hostName, const char* domain, char out[256]);

private:
  // Sends the change to the named session; keeps it for the session being created.
  qmErrorCode changeParameter(const char* sessionName, const char* what,
                              const qmSessionParameters& change);
  qmErrorCode beginStart(const char* sessionName, uint32_t interfaceNet, bool group);
  qmErrorCode createSession(const qmSessionOutcomeEvent& outcome);
  // Takes the named session out of the list, null when none has that name; the caller holds
  // the connection lock and deletes the session after releasing it.
  std::unique_ptr<qmClientSession> unlinkSession(const std::string& name);

  std::unique_ptr<qmXClientServerProtocol> protocol_;
  std::atomic<qmSessionState> sessionState_{qmSessionState::SetUp};
  std::list<std::unique_ptr<qmClientSession>> sessions_;
  // The request waiting for its outcome.
  std::optional<std::string> pendingName_;
  uint32_t pendingInterface_ = 0;
  bool pendingGroup_ = false;
  uint16_t pendingMajor_ = 3, pendingMinor_ = 5;
  qmSessionParameters pending_; // asked for the session being created
  std::atomic<uint32_t> ownUserId_{0};
  std::chrono::steady_clock::time_point requestSent_; // when the state became 3 or 4
  std::atomic<qmClientSession*> currentSession_{nullptr};
  std::optional<bool> freeJoin_;
  bool flagA_ = false;
  bool collaboration_ = false;
  uint32_t valueC_ = 0;
  std::string serverInfoText_;
  std::vector<std::string> serverNames_;
  qmLock connectionLock_;
  char clientHostName_[256] = {};
};

// Connects to the session manager at the address (network order) on port 7051 or
// QM_SERVER_PORT, optionally through the QM_TUNNEL_SCRIPT tunnel, and runs the set-up. 0 and
// the connection, or a socket error number, or the set-up's code (no connection then).
qmErrorCode connectToServer(uint32_t serverAddressNet, std::unique_ptr<qmClientServerConnection>& connection);
