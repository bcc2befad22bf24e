#include "qmServerSlot.h"

#include "qmClientServerConnection.h"

namespace {
std::unique_ptr<qmClientServerConnection>& slot() {
    static std::unique_ptr<qmClientServerConnection> connection;
    return connection;
}
} // namespace

qmLock& qmSessionManagerLock() {
    static qmLock lock;
    return lock;
}

qmClientServerConnection* qmServerConnection() { return slot().get(); }

void qmSetServerConnection(std::unique_ptr<qmClientServerConnection> connection) {
    std::unique_ptr<qmClientServerConnection> old;
    {
        qmLockGuard guard(qmSessionManagerLock());
        old = std::move(slot());
        slot() = std::move(connection);
    }
    // Deleted outside the lock: ending its sessions may take a while.
    old.reset();
}
