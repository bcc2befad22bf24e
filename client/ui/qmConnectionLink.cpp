#include "qmConnectionLink.h"

#include "qmClientServerConnection.h"

qmConnectionLink::qmConnectionLink(qmLock& sessionManagerLock, std::function<qmClientServerConnection*()> current)
    : lock_(sessionManagerLock), current_(std::move(current)) {}

qmErrorCode qmConnectionLink::withConnection(const std::function<qmErrorCode(qmClientServerConnection&)>& request) {
    qmLockGuard guard(lock_);
    qmClientServerConnection* connection = current_();
    return connection ? request(*connection) : NoEntry;
}

int qmConnectionLink::pollEvent() {
    qmLockGuard guard(lock_);
    qmClientServerConnection* connection = current_();
    if (!connection) return -1;
    // The notice thread polls often enough for the outcome time-out to need no thread of its own.
    connection->expireOutcome();
    return connection->hasEvent(false) ? 1 : 0;
}

qmErrorCode qmConnectionLink::takeEvent(std::unique_ptr<qmRPCEvent>& event) {
    // The event is read outside the lock (a read may wait); the connection stays alive because
    // only the GUI thread drops it, and it stops this reader first.
    qmClientServerConnection* connection = nullptr;
    {
        qmLockGuard guard(lock_);
        connection = current_();
    }
    if (!connection) return NoEntry;
    return connection->getEvent(event);
}

qmErrorCode qmConnectionLink::answerJoinRequest(int32_t requestId, bool accepted) {
    return withConnection([&](qmClientServerConnection& c) { return c.answerJoinRequest(requestId, accepted); });
}

qmErrorCode qmConnectionLink::setCompressor(const char* session, const char* typeName) {
    return withConnection([&](qmClientServerConnection& c) { return c.setCompressor(session, typeName); });
}

qmErrorCode qmConnectionLink::setSpoiling(const char* session, uint32_t mode) {
    return withConnection([&](qmClientServerConnection& c) { return c.setSpoiling(session, mode); });
}

qmErrorCode qmConnectionLink::setZlib(const char* session, bool on) {
    return withConnection([&](qmClientServerConnection& c) { return c.setZlib(session, on); });
}

qmErrorCode qmConnectionLink::setModeratedInput(const char* session, bool on) {
    return withConnection([&](qmClientServerConnection& c) { return c.setModeratedInput(session, on); });
}

qmErrorCode qmConnectionLink::giveInputControl(const char* session, int32_t userId) {
    return withConnection(
        [&](qmClientServerConnection& c) { return c.setControlValue(session, static_cast<uint32_t>(userId)); });
}

qmErrorCode qmConnectionLink::redraw(const char* session) {
    return withConnection([&](qmClientServerConnection& c) { return c.refresh(session); });
}
