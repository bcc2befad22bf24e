// Waiting for a session-manager connection's events, for the tests and benchmarks that talk to
// the real servers.
#pragma once
#include "qmClientServerConnection.h"
#include "qmSystem.h"

#include <memory>

// Polls the connection until an event of the kind arrives; nullptr after timeoutMs or when the
// connection fails.
inline std::unique_ptr<qmRPCEvent> waitEvent(qmClientServerConnection& c, uint16_t kind,
                                             int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        while (c.hasEvent(false)) {
            std::unique_ptr<qmRPCEvent> e;
            if (c.getEvent(e) != NoError) return nullptr;
            if (e && e->kind() == kind) return e;
        }
        qmSleepMs(5);
    }
    return nullptr;
}
