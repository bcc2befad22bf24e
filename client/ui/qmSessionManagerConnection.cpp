#include "qmSessionManagerConnection.h"

#include "qmClientServerConnection.h"
#include "qmServerSlot.h"
#include "qmSocket.h"

namespace {

// Runs the request on the connection under the lock; `absent` when there is none.
template <typename Result, typename Request> Result withConnection(Result absent, Request request) {
    qmLockGuard guard(qmSessionManagerLock());
    qmClientServerConnection* c = qmServerConnection();
    return c ? request(*c) : absent;
}

} // namespace

bool qmSessionManagerConnection::resolve(const std::string& host, uint32_t* addressNet) {
    return qmResolveIPv4(host.c_str(), addressNet);
}

qmErrorCode qmSessionManagerConnection::connect(uint32_t addressNet) {
    std::unique_ptr<qmClientServerConnection> connection;
    const qmErrorCode rc = connectToServer(addressNet, connection);
    if (rc == NoError) qmSetServerConnection(std::move(connection));
    return rc;
}

void qmSessionManagerConnection::disconnect() {
    qmSetServerConnection(nullptr);
}

bool qmSessionManagerConnection::connected() {
    return withConnection(false, [](qmClientServerConnection&) { return true; });
}

bool qmSessionManagerConnection::collaboration() {
    return withConnection(false,
                          [](qmClientServerConnection& c) { return c.collaborationAllowed(); });
}

uint32_t qmSessionManagerConnection::pipesAllowed() {
    return withConnection(0u, [](qmClientServerConnection& c) { return c.pipesAllowed(); });
}

qmErrorCode qmSessionManagerConnection::startSession(uint32_t pipes, bool sharing, uint32_t via,
                                                     const char* name,
                                                     const std::vector<uint32_t>& screens) {
    return withConnection<qmErrorCode>(NoEntry, [&](qmClientServerConnection& c) {
        return c.startSession(pipes, sharing, via, name != nullptr, name, screens);
    });
}

qmErrorCode qmSessionManagerConnection::startGroupSession(const std::string& group, uint32_t via,
                                                          const char* name,
                                                          const std::vector<uint32_t>& screens) {
    return withConnection<qmErrorCode>(NoEntry, [&](qmClientServerConnection& c) {
        return c.startGroupSession(group.c_str(), name != nullptr, via, name, screens);
    });
}

qmErrorCode qmSessionManagerConnection::joinSession(uint32_t via, const std::string& name) {
    return withConnection<qmErrorCode>(
        NoEntry, [&](qmClientServerConnection& c) { return c.joinSession(via, name.c_str()); });
}

void qmSessionManagerConnection::stopSession(const char* name) {
    withConnection<qmErrorCode>(NoEntry,
                                [&](qmClientServerConnection& c) { return c.stopSession(name); });
}

void qmSessionManagerConnection::dropSession(const std::string& name) {
    withConnection<qmErrorCode>(
        NoEntry, [&](qmClientServerConnection& c) { return c.dropSession(name.c_str()); });
}
