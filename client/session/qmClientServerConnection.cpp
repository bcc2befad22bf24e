#include "qmClientServerConnection.h"

#include "qmAuthPam.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmProcess.h"
#include "qmRegistry.h"

#include "qmConfigStore.h"
#include "qmFileSystem.h"
#include "qmSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

void qmClientServerConnection::qualifyHostName(const char* hostName, const char* domain, char out[256]) {
    std::snprintf(out, 256, "%s", hostName);
    if (std::strchr(out, '.')) return;
    size_t n = std::strlen(out);
    if (n >= 255) return;
    out[n++] = '.';
    out[n] = '\0';
    if (domain) std::snprintf(out + n, 256 - n, "%s", domain); // cut to the field, always terminated
}

qmClientServerConnection::qmClientServerConnection(qmSocketHandle socket, uint32_t serverAddressNet)
    : qmAuthConnection(socket, serverAddressNet) {
    qmRegisterBuiltinAuth(qmAuthPamTag, qmAuthPamInstance());

    char name[256] = {};
    if (!qmGetHostName(name, sizeof name)) {
        qmMessage(qmWarning, "Could not get this client's host name");
        return;
    }
    if (std::strchr(name, '.')) {
        std::memcpy(clientHostName_, name, sizeof name);
        return;
    }
    char domain[257] = {};
    bool haveDomain = qmGetDomainName(domain, 256) == 0;
    if (!haveDomain) qmMessage(qmWarning, "Could not get this client's domain name");
    qualifyHostName(name, haveDomain ? domain : nullptr, clientHostName_);
}

qmClientServerConnection::~qmClientServerConnection() {
    // Sessions report to this connection: they end first.
    {
        qmLockGuard guard(connectionLock_);
        currentSession_.store(nullptr);
        sessions_.clear();
    }
    // Events hold no reference to the protocol; drop it before the socket goes.
    protocol_.reset();
    qmSocketShutdown(socket(), qmShutdownBoth);
    qmSocketClose(socket());
    setSocket(qmInvalidSocket);
}

qmErrorCode qmClientServerConnection::handshake() {
    if (qmErrorCode rc = qmAuthConnection::handshake()) return rc;
    protocol_ = qmXClientServerProtocol::create(this);
    if (!protocol_) return ProtocolVersionNotSupported;
    if (qmErrorCode rc = protocol_->getServerInfo(0, &flagA_, &collaboration_, &valueC_, &serverInfoText_,
                                                  &serverNames_)) {
        qmMessage(qmWarning, "Could not get server info");
        return rc;
    }
    sessionState_ = qmSessionState::Idle;
    return NoError;
}

qmErrorCode qmClientServerConnection::createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) {
    event.reset();
    if (!protocol_ || !protocol_->isKnownId(id)) return qmRPCConnection::createEvent(id, event);
    std::unique_ptr<qmXQuarvelEvent> decoded = protocol_->readEvent(id);
    if (!decoded) {
        qmMessage(qmWarning, "error when reading event (id=0x%0x)", id);
        onDisconnect();
        return ConnectionClosed;
    }
    if (decoded->kind() == qmXQuarvelEvent::kSessionOutcome) {
        auto& outcome = static_cast<qmSessionOutcomeEvent&>(*decoded);
        qmLockGuard guard(connectionLock_);
        qmSessionState state = sessionState_.load();
        if ((state == qmSessionState::JoinSent || state == qmSessionState::StartSent) && outcome.status == 0) {
            ownUserId_.store(outcome.sessionIdSecond);
            createSession(outcome);
            sessionState_.store(qmSessionState::Active);
        }
    } else if (decoded->kind() == qmXQuarvelEvent::kSessionNotice) {
        auto& notice = static_cast<qmSessionNoticeEvent&>(*decoded);
        if (notice.noticeType == qmSessionNoticeEvent::kTerminated) {
            std::unique_ptr<qmClientSession> ended;
            {
                qmLockGuard guard(connectionLock_);
                currentSession_.store(nullptr);
                if (sessionState_.load() != qmSessionState::Requesting)
                    ended = unlinkSession(notice.sessionName.value_or(""));
                sessionState_.store(qmSessionState::Idle);
            }
            // Stopping waits for the session's threads, whose reports never take the
            // connection lock.
            ended.reset();
        }
    }
    event = std::move(decoded);
    return NoError;
}

// ---- session lifecycle ------------------------------------------------------------------------

namespace {
bool sameName(const std::optional<std::string>& a, const char* b) { return a.value_or("") == (b ? b : ""); }
} // namespace

size_t qmClientServerConnection::sessionCount() {
    qmLockGuard guard(connectionLock_);
    return sessions_.size();
}

qmClientSession* qmClientServerConnection::findSession(const char* sessionName) {
    qmLockGuard guard(connectionLock_);
    const std::string name = sessionName ? sessionName : "";
    for (auto& s : sessions_)
        if (s->name() == name) return s.get();
    return nullptr;
}

qmErrorCode qmClientServerConnection::beginStart(const char* sessionName, uint32_t interfaceNet, bool group) {
    sessionState_.store(qmSessionState::Requesting);
    if (findSession(sessionName)) return AlreadyActive;
    version(&pendingMajor_, &pendingMinor_);
    pendingInterface_ = interfaceNet;
    pendingGroup_ = group;
    pendingName_ = sessionName ? std::optional<std::string>(sessionName) : std::nullopt;
    pending_ = {};
    return NoError;
}

qmErrorCode qmClientServerConnection::startSession(uint32_t pipes, bool desktopSharing, uint32_t interfaceNet,
                                                   bool collaborative, const char* sessionName,
                                                   const std::vector<uint32_t>& screens) {
    if (qmErrorCode rc = beginStart(sessionName, interfaceNet, false)) return rc;
    if (!protocol_) return InvalidArgument;
    qmLockGuard guard(connectionLock_);
    qmErrorCode rc = protocol_->startSession(pipes, desktopSharing, clientHostName_, collaborative, sessionName, screens);
    requestSent_ = std::chrono::steady_clock::now();
    sessionState_.store(rc == NoError ? qmSessionState::StartSent : qmSessionState::Idle);
    return rc;
}

qmErrorCode qmClientServerConnection::startExplicitSession(const char* videoGroup, uint32_t interfaceNet,
                                                           bool collaborative, const char* sessionName) {
    if (qmErrorCode rc = beginStart(sessionName, interfaceNet, false)) return rc;
    if (!protocol_) return InvalidArgument;
    qmLockGuard guard(connectionLock_);
    qmErrorCode rc = protocol_->startExplicitSession(videoGroup, clientHostName_, collaborative, sessionName);
    requestSent_ = std::chrono::steady_clock::now();
    sessionState_.store(rc == NoError ? qmSessionState::StartSent : qmSessionState::Idle);
    return rc;
}

qmErrorCode qmClientServerConnection::startGroupSession(const char* videoGroup, bool collaborative,
                                                        uint32_t interfaceNet, const char* sessionName,
                                                        const std::vector<uint32_t>& screens) {
    if (qmErrorCode rc = beginStart(sessionName, interfaceNet, true)) return rc;
    if (!protocol_) return InvalidArgument;
    qmLockGuard guard(connectionLock_);
    qmErrorCode rc = protocol_->startGroupSession(videoGroup, 0, nullptr, collaborative, clientHostName_,
                                                  sessionName, screens);
    requestSent_ = std::chrono::steady_clock::now();
    sessionState_.store(rc == NoError ? qmSessionState::StartSent : qmSessionState::Idle);
    return rc;
}

qmErrorCode qmClientServerConnection::joinSession(uint32_t interfaceNet, const char* sessionName) {
    sessionState_.store(qmSessionState::Requesting);
    if (findSession(sessionName)) {
        sessionState_.store(qmSessionState::Idle);
        return AlreadyActive;
    }
    version(&pendingMajor_, &pendingMinor_);
    pendingInterface_ = interfaceNet;
    pendingGroup_ = false;
    pendingName_ = sessionName ? std::optional<std::string>(sessionName) : std::nullopt;
    pending_ = {};
    if (!protocol_) return InvalidArgument;
    qmLockGuard guard(connectionLock_);
    qmErrorCode rc = protocol_->joinSession(clientHostName_, sessionName);
    requestSent_ = std::chrono::steady_clock::now();
    sessionState_.store(rc == NoError ? qmSessionState::JoinSent : qmSessionState::Idle);
    return rc;
}

qmErrorCode qmClientServerConnection::answerJoinRequest(int32_t requestId, bool accepted) {
    if (!protocol_) return InvalidArgument;
    return protocol_->answerJoinRequest(requestId, accepted);
}

bool qmClientServerConnection::freeJoinAllowed() {
    if (!freeJoin_) freeJoin_ = qmConfigStore::instance().has("QMX_FREE_JOIN");
    return *freeJoin_;
}

qmErrorCode qmClientServerConnection::stopSession(const char* sessionName) {
    if (!protocol_) return InvalidArgument;
    return protocol_->stopSession(sessionName ? sessionName : "");
}

qmErrorCode qmClientServerConnection::changeParameter(const char* sessionName, const char* what,
                                                      const qmSessionParameters& change) {
    qmClientSession* session = nullptr;
    {
        qmLockGuard guard(connectionLock_);
        const std::string name = sessionName ? sessionName : "";
        for (auto& s : sessions_)
            if (s->name() == name) session = s.get();
        if (!session) {
            if (sessionState_.load() != qmSessionState::Active && sameName(pendingName_, sessionName)) {
                pending_.merge(change);
                return BadState;
            }
            qmMessage(qmWarning, "no session named %s, cannot change %s", name.c_str(), what);
            return NoEntry;
        }
    }
    // Sessions leave the list only on this thread's requests or under the notice handling,
    // which the GUI serialises with these calls through the session-manager lock.
    return session->change(change);
}

qmErrorCode qmClientServerConnection::setCompressor(const char* sessionName, const char* compressor) {
    const std::optional<std::string> name =
        compressor ? std::optional<std::string>(compressor) : std::nullopt;
    return changeParameter(sessionName, "compressor", {.compressor = name});
}

qmErrorCode qmClientServerConnection::setSpoiling(const char* sessionName, uint32_t mode) {
    return changeParameter(sessionName, "spoiling", {.spoiling = mode});
}

qmErrorCode qmClientServerConnection::setZlib(const char* sessionName, bool on) {
    return changeParameter(sessionName, "zlib", {.zlib = on});
}

qmErrorCode qmClientServerConnection::setActiveScreens(const char* sessionName, const std::vector<uint32_t>& screens) {
    return changeParameter(sessionName, "screen list", {.screens = screens});
}

qmErrorCode qmClientServerConnection::setModeratedInput(const char* sessionName, bool on) {
    return changeParameter(sessionName, "moderatedInput", {.moderated = on});
}

qmErrorCode qmClientServerConnection::setLatency(const char* sessionName, uint32_t value) {
    return changeParameter(sessionName, "latency", {.latency = value});
}

qmErrorCode qmClientServerConnection::refresh(const char* sessionName) {
    qmClientSession* session = findSession(sessionName);
    return session ? session->refresh() : NoEntry;
}

qmErrorCode qmClientServerConnection::setControlValue(const char* sessionName, uint32_t value) {
    qmClientSession* session = findSession(sessionName);
    return session ? session->setControlValue(value) : NoEntry;
}

qmErrorCode qmClientServerConnection::createSession(const qmSessionOutcomeEvent& outcome) {
    qmClientSessionConfig config;
    config.name = pendingName_.value_or("");
    config.hostNet = serverAddress();
    if (const char* host = std::getenv("QMX_SESSION_HOST")) {
        uint32_t address = 0;
        if (qmParseIPv4(host, &address) || qmResolveIPv4(host, &address)) config.hostNet = address;
        else qmMessage(qmWarning, "Could not convert QMX_SESSION_HOST \"%s\" to inet address", host);
    }
    config.basePort = outcome.basePort;
    config.interfaceNet = pendingInterface_;
    config.key = outcome.key;
    config.group = pendingGroup_;
    config.desktopMode = outcome.desktopMode;
    config.major = pendingMajor_;
    config.minor = pendingMinor_;

    sessions_.push_front(std::make_unique<qmClientSession>(std::move(config)));
    qmClientSession& session = *sessions_.front();
    session.setStatusReceiver(this);
    qmErrorCode rc = session.start();

    // What was asked for meanwhile goes to the session, with the latency always: the
    // environment's default unless one was asked for.
    qmSessionParameters asked = std::exchange(pending_, {});
    pendingName_.reset();
    if (!asked.latency) {
        uint32_t latency = 2;
        const char* text = std::getenv("QM_LATENCY");
        if (text && *text) latency = uint32_t(std::strtoul(text, nullptr, 10));
        asked.latency = latency;
    }
    (void)session.change(asked);

    sessionState_.store(qmSessionState::StartSent);
    currentSession_.store(&session);
    return rc;
}

void qmClientServerConnection::sessionFailed(qmClientSession& session, const std::string& reason) {
    auto event = std::make_unique<qmSessionFailedEvent>(this);
    event->sessionName = session.name();
    event->reason = reason;
    enqueueEvent(std::move(event));
}

std::unique_ptr<qmClientSession> qmClientServerConnection::unlinkSession(const std::string& name) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const auto& s) { return s->name() == name; });
    if (it == sessions_.end()) return nullptr;
    std::unique_ptr<qmClientSession> session = std::move(*it);
    sessions_.erase(it);
    return session;
}

qmErrorCode qmClientServerConnection::dropSession(const char* sessionName) {
    std::unique_ptr<qmClientSession> ended;
    {
        qmLockGuard guard(connectionLock_);
        ended = unlinkSession(sessionName ? sessionName : "");
        if (!ended) return NoEntry;
        if (currentSession_.load() == ended.get()) currentSession_.store(nullptr);
        if (sessionState_.load() == qmSessionState::Active)
            sessionState_.store(qmSessionState::Idle);
    }
    // Stopping waits for the session's threads, whose reports never take the connection lock.
    ended.reset();
    return NoError;
}

bool qmClientServerConnection::expireOutcome() {
    std::string name;
    {
        qmLockGuard guard(connectionLock_);
        const qmSessionState state = sessionState_.load();
        if (state != qmSessionState::StartSent && state != qmSessionState::JoinSent) return false;
        if (std::chrono::steady_clock::now() - requestSent_ <
            std::chrono::seconds(qmServerTimeoutSeconds()))
            return false;
        // An outcome that comes after this finds the idle state and makes no session.
        sessionState_.store(qmSessionState::Idle);
        name = pendingName_.value_or("");
    }
    auto event = std::make_unique<qmSessionFailedEvent>(this);
    event->sessionName = name;
    event->noOutcome = true;
    char text[256];
    std::snprintf(text, sizeof text,
                  "The server did not report the outcome of the session %s within %d s",
                  name.c_str(), qmServerTimeoutSeconds());
    event->reason = text;
    qmMessage(qmWarning, "%s", text);
    enqueueEvent(std::move(event));
    return true;
}

void qmClientServerConnection::sessionStatus(qmClientSession& session, const std::optional<std::string>& compressor,
                                             uint32_t spoiling, uint32_t zlib, uint32_t activeUser,
                                             uint32_t moderated) {
    session.setInputHolder(activeUser == ownUserId_.load());
    auto event = std::make_unique<qmSessionParametersEvent>(this);
    event->sessionName = session.name();
    event->compressor = compressor;
    event->spoiling = spoiling;
    event->zlib = zlib;
    event->activeUser = activeUser;
    event->moderated = moderated;
    enqueueEvent(std::move(event));
}

namespace {

// The port file name from a printf-style pattern holding one "%d" for the process id ("%%" for
// a percent sign). A pattern with any other conversion is not used as a format.
bool portFileName(const char* pattern, int pid, std::string& out) {
    out.clear();
    bool used = false;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            out += *p;
        } else if (p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[1] == 'd' && !used) {
            out += std::to_string(pid);
            used = true;
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

// The port the tunnel command wrote: one decimal number, as "%hu\n" reads it; 0 when there is
// none, which keeps the direct connection.
uint16_t parsePort(const std::string& text, const std::string& file) {
    size_t i = text.find_first_not_of(" \t\r\n");
    unsigned long value = 0;
    size_t digits = 0;
    for (; i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9';
         ++i, ++digits) {
        value = value * 10 + unsigned(text[i] - '0');
        if (value > 65535) {
            qmMessage(qmWarning,
                      "The tunnel's port file %s does not hold a port number; the connection stays "
                      "direct",
                      file.c_str());
            return 0;
        }
    }
    return digits ? uint16_t(value) : 0;
}

// Removes the port file when it is this user's own regular file: a file the tunnel command
// made, never one that someone else put or linked there.
void removeOwnPortFile(const std::string& file) {
    std::string unused;
    if (qmReadOwnFile(file, 0, unused) == qmOwnFile::Read) qmRemoveFile(file);
}

// Runs the tunnel command with the port file and reads the port back from it. Whoever could
// write the file would choose where the login goes, so the file must not exist before the
// command runs and must afterwards be a regular file of this user's; anything else is refused.
uint16_t runTunnelCommand(const char* script, uint32_t serverAddressNet, uint16_t port,
                          const std::string& file) {
    if (qmPathExists(file)) {
        qmMessage(qmWarning,
                  "The tunnel's port file %s exists already; the connection stays direct",
                  file.c_str());
        return 0;
    }
    std::string command = std::string(script) + " " + qmFormatIPv4(serverAddressNet) + " " +
                          std::to_string(port) + " " + file;
    if (qmRunShellCommand(command.c_str()) != 0) {
        removeOwnPortFile(file);
        return 0;
    }
    std::string text;
    int error = 0;
    // A port is at most five digits; a little more leaves room for blanks around it.
    switch (qmReadOwnFile(file, 32, text, &error)) {
    case qmOwnFile::Read:
        break;
    case qmOwnFile::Missing:
        return 0;
    case qmOwnFile::NotRegular:
        qmMessage(qmWarning,
                  "The tunnel's port file %s is not a regular file; the connection stays direct",
                  file.c_str());
        return 0;
    case qmOwnFile::NotOwned:
        qmMessage(qmWarning,
                  "The tunnel's port file %s belongs to another user; the connection stays direct",
                  file.c_str());
        return 0;
    case qmOwnFile::Failed:
        qmMessage(qmWarning,
                  "The tunnel's port file %s cannot be read (%s); the connection stays direct",
                  file.c_str(), qmSystemErrorText(error).c_str());
        return 0;
    }
    qmRemoveFile(file);
    return parsePort(text, file);
}

// Runs the tunnel command; the local port it wrote, or 0 to keep the direct connection. Without
// QM_TUNNEL_PORT_FILE the port file goes into a new directory that only this user can write
// (under $XDG_RUNTIME_DIR when that is private, else under /tmp), removed afterwards.
uint16_t openTunnel(const char* script, uint32_t serverAddressNet, uint16_t port) {
    const char* pattern = std::getenv("QM_TUNNEL_PORT_FILE");
    std::string file;
    if (pattern && !portFileName(pattern, qmProcessId(), file)) {
        qmMessage(
            qmWarning,
            "QM_TUNNEL_PORT_FILE \"%s\" is not a file name pattern, using a private port file",
            pattern);
        file.clear();
    }
    if (pattern && !file.empty()) return runTunnelCommand(script, serverAddressNet, port, file);

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string parent =
        runtime && runtime[0] == '/' && qmIsPrivateDirectory(runtime) ? runtime : "/tmp";
    int error = 0;
    const std::string directory = qmMakePrivateDirectory(parent, "quarvel-tunnel-", &error);
    if (directory.empty()) {
        qmMessage(
            qmWarning,
            "Could not make a private directory for the tunnel's port file under %s (%s); the "
            "connection stays direct",
            parent.c_str(), qmSystemErrorText(error).c_str());
        return 0;
    }
    portFileName((directory + "/qmport.%d").c_str(), qmProcessId(), file);
    const uint16_t local = runTunnelCommand(script, serverAddressNet, port, file);
    // Nobody else can write into the directory: whatever the command left in it is its own.
    qmRemoveFile(file);
    if (!qmRemoveDirectory(directory))
        qmMessage(qmWarning, "Could not remove the tunnel's directory %s", directory.c_str());
    return local;
}

} // namespace

qmErrorCode connectToServer(uint32_t serverAddressNet, std::unique_ptr<qmClientServerConnection>& connection) {
    connection.reset();
    qmSocketHandle socket = qmSocketCreateStream(qmSocketProtocolNumber("tcp"));
    if (socket == qmInvalidSocket) return (qmSocketLastError() & 0x0FFFFFFFu) | 0x10000000u;

    uint16_t port = qmDefaultServerPort;
    if (const char* text = std::getenv("QM_SERVER_PORT")) {
        port = uint16_t(std::atoi(text));
        qmMessage(qmNotice, "QM_SERVER_PORT is set, using server port %d\n", port);
    }
    uint32_t target = serverAddressNet;
    uint16_t targetPort = port;
    if (const char* script = std::getenv("QM_TUNNEL_SCRIPT")) {
        if (uint16_t local = openTunnel(script, serverAddressNet, port)) {
            qmParseIPv4("127.0.0.1", &target);
            targetPort = local;
            qmMessage(qmNotice, "QM_TUNNEL_SCRIPT was set to %s, the resulting local port is %hu", script, local);
        }
    }

    if (!qmSocketConnect(socket, target, targetPort)) {
        qmErrorCode error = qmSocketLastError();
        qmSocketClose(socket);
        return error;
    }

    auto made = std::make_unique<qmClientServerConnection>(socket, serverAddressNet);
    if (qmErrorCode rc = made->handshake()) return rc; // deleting it closes the socket
    connection = std::move(made);
    return NoError;
}
