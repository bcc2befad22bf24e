// Each stream setting asked for at each point of a session's life reaches the server's event
// connection once, in the fixed order, and the caller learns what became of it.
#include "qmClientServerConnection.h"
#include "recording_server.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Parameter {
    const char* name;
    std::function<qmErrorCode(qmClientServerConnection&, const char*)> set;
    // What the server records for it, after "EVENT 1 ".
    const char* wire;
};

const Parameter kParameters[] = {
    {"Compressor",
     [](qmClientServerConnection& c, const char* s) { return c.setCompressor(s, nullptr); },
     "EventSetCompressor -1"},
    {"Spoiling", [](qmClientServerConnection& c, const char* s) { return c.setSpoiling(s, 1); },
     "EventSetSpoiling 1"},
    {"Zlib", [](qmClientServerConnection& c, const char* s) { return c.setZlib(s, true); },
     "EventSetZlib 1"},
    {"Screens",
     [](qmClientServerConnection& c, const char* s) {
         return c.setActiveScreens(s, {0, 1});
     },
     "EventSetScreens {0,1}"},
    {"ModeratedInput",
     [](qmClientServerConnection& c, const char* s) { return c.setModeratedInput(s, false); },
     "EventSetModeratedInput 0"},
    {"Latency", [](qmClientServerConnection& c, const char* s) { return c.setLatency(s, 7); },
     "EventSetLatency 7"},
};

// When the change is asked for.
enum class Stage { BeforeTheOutcome, BeforeTheConnections, Live };

struct Case {
    Parameter parameter;
    Stage stage;
};

std::string describe(const Case& k) {
    const char* stage = k.stage == Stage::BeforeTheOutcome       ? "BeforeTheOutcome"
                        : k.stage == Stage::BeforeTheConnections ? "BeforeTheConnections"
                                                                 : "Live";
    return std::string(k.parameter.name) + "_" + stage;
}
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return describe(info.param);
}
void PrintTo(const Case& k, std::ostream* out) {
    *out << describe(k);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Parameter& p : kParameters)
        for (Stage stage : {Stage::BeforeTheOutcome, Stage::BeforeTheConnections, Stage::Live})
            cases.push_back({p, stage});
    return cases;
}

class SessionParameters : public testing::TestWithParam<Case> {};

TEST_P(SessionParameters, ReachTheEventConnectionOnceInOrder) {
    ScopedEnv defaultLatency("QM_LATENCY", std::nullopt);
    const Case& k = GetParam();
    // Late session ports leave time to ask while the session exists but is not connected.
    RecordingServer server({"--windows", "1", "--listen-delay",
                            k.stage == Stage::BeforeTheConnections ? "1500" : "0"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(
        server.port(), "p", started,
        {.screens = {0}, .beforeOutcome = [&](qmClientServerConnection& c) {
             if (k.stage == Stage::BeforeTheOutcome) {
                 EXPECT_EQ(k.parameter.set(c, "p"), BadState) << "kept for the session";
             }
         }}));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;
    if (k.stage == Stage::BeforeTheConnections) {
        ASSERT_FALSE(s->connected()) << "the session ports open 1.5 s late";
        EXPECT_EQ(k.parameter.set(*c, "p"), InvalidArgument)
            << "recorded until the connections are up";
    }
    ASSERT_TRUE(waitUntil([&] { return s->live(); }, 15000));
    if (k.stage == Stage::Live) {
        EXPECT_EQ(k.parameter.set(*c, "p"), NoError) << "sent at once";
    }

    // An expose of every window (-1) after the change marks the end of what the change sent.
    ASSERT_EQ(c->refresh("p"), NoError);
    std::vector<std::string> expected;
    const bool latency = std::string(k.parameter.name) == "Latency";
    if (k.stage == Stage::Live)
        expected = {"EventSetLatency 2", k.parameter.wire};
    else if (latency)
        expected = {k.parameter.wire}; // asked for, it replaces the default
    else
        expected = {k.parameter.wire, "EventSetLatency 2"};
    for (std::string& line : expected)
        line = "EVENT 1 " + line;
    EXPECT_EQ(server.linesBefore("EVENT 1 EventExpose -1", "EVENT 1 EventSet"), expected)
        << server.seen();
}

INSTANTIATE_TEST_SUITE_P(EachParameterAndStage, SessionParameters, testing::ValuesIn(allCases()),
                         caseName);

} // namespace
