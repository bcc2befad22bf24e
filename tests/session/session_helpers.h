// Logging in to a qmrefserver, starting a session there and waiting for the connection's
// events, for the session tests.
#pragma once
#include "connection_events.h"
#include "qmClientServerConnection.h"
#include "qmSystem.h"
#include "qmXQuarvelEvent.h"
#include "refserver.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// What a test's start request carries, and what the test does between the request and the
// outcome (such as asking for a setting that is kept for the session-to-be).
// The "{}" lets designated initialisers name only some fields without a g++ warning.
struct SessionStart {
    bool collaborative = false;
    std::vector<uint32_t> screens{};
    std::function<void(qmClientServerConnection&)> beforeOutcome{};
};

// A start that asks for the compressor of session `name` before the outcome: kept for the
// session, then applied once its connections are up.
inline SessionStart withCompressor(const char* name, const char* compressor) {
    return {.beforeOutcome = [name, compressor](qmClientServerConnection& c) {
        c.setCompressor(name, compressor);
    }};
}

// A logged-in connection with one session whose outcome has come.
struct StartedSession {
    std::unique_ptr<qmClientServerConnection> connection;
    qmClientSession* session = nullptr; // the connection's
    std::unique_ptr<qmRPCEvent> outcomeEvent;

    const qmSessionOutcomeEvent& outcome() const {
        return static_cast<const qmSessionOutcomeEvent&>(*outcomeEvent);
    }
};

// Logs in to the server on `port` and starts session `name` (one pipe, no desktop sharing),
// then waits for its outcome; fails the test, saying which step failed, when a step does. Use as
// ASSERT_NO_FATAL_FAILURE(startSession(...)).
inline void startSession(uint16_t port, const char* name, StartedSession& out,
                         const SessionStart& how = {}) {
    ASSERT_NE(port, 0) << "the server did not start: it printed no port";
    ASSERT_EQ(connectAndLogin(port, out.connection), NoError)
        << "logging in to 127.0.0.1:" << port << " failed";
    ASSERT_EQ(out.connection->startSession(1, false, loopbackAddress(), how.collaborative, name,
                                           how.screens),
              NoError)
        << "the request to start session " << name << " was refused";
    if (how.beforeOutcome) {
        how.beforeOutcome(*out.connection);
        if (testing::Test::HasFatalFailure()) return;
    }
    out.outcomeEvent = waitEvent(*out.connection, qmXQuarvelEvent::kSessionOutcome);
    ASSERT_TRUE(out.outcomeEvent) << "the outcome of session " << name
                                  << " did not come within 10 s";
    out.session = out.connection->findSession(name);
    ASSERT_TRUE(out.session) << "session " << name << " is not listed after its outcome";
}
