// Logging in to a qmrefserver and waiting for the connection's events, for the session tests.
#pragma once
#include "qmClientServerConnection.h"
#include "qmSystem.h"
#include "refserver.h"

#include <functional>
#include <memory>
#include <string>

// Connects to the server on 127.0.0.1 and logs in through the prompt relay as "tester".
inline qmErrorCode connectAndLogin(uint16_t port, std::unique_ptr<qmClientServerConnection>& c) {
    {
        ScopedEnv env("QM_SERVER_PORT", std::to_string(port));
        if (qmErrorCode rc = connectToServer(loopbackAddress(), c)) return rc;
    }
    qmErrorCode rc = c->login(nullptr);
    if (rc != NeedToTryAgain) return rc;
    qmAuthFieldList fields = c->authFields().value_or(qmAuthFieldList{});
    for (qmAuthField& f : fields) f.value = f.label == "Password:" ? "pw" : "tester";
    return c->login(&fields);
}

// Polls the connection until an event of the kind arrives (10 s at most).
inline std::unique_ptr<qmRPCEvent> waitEvent(qmClientServerConnection& c, uint16_t kind) {
    for (int waited = 0; waited < 10000; waited += 5) {
        while (c.hasEvent(false)) {
            std::unique_ptr<qmRPCEvent> e;
            if (c.getEvent(e) != NoError) return nullptr;
            if (e && e->kind() == kind) return e;
        }
        qmSleepMs(5);
    }
    return nullptr;
}

// Polls the condition every 5 ms until it holds or the time-out passes; its last answer.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (condition()) return true;
        qmSleepMs(5);
    }
    return condition();
}
