// Connecting, set-up and login against qmrefserver (and a scripted server for what the reference
// server never sends), over 127.0.0.1.
#include "../rpc/loopback.h"
#include "diagnostic_capture.h"
#include "qmAuthMessages.h"
#include "qmAuthPam.h"
#include "qmClientServerConnection.h"
#include "qmHandshakeMessages.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmSessionManagerMessages.h"
#include "qmSystem.h"
#include "refserver.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The library module directory must be known before the first authentication lookup.
const bool authPathSet = [] {
    setenv("QM_AUTH_PATH", QM_TEST_AUTH_DIR, 1);
    return true;
}();

std::string tempFile(const std::string& name, const std::string& content) {
    std::string path = testDir() + name;
    std::ofstream(path) << content;
    return path;
}

std::string usersFile() { return tempFile("users", "# test users\nalice:secret\nbob:hunter2\n"); }

qmErrorCode connect(uint16_t port, std::unique_ptr<qmClientServerConnection>& c) {
    ScopedEnv env("QM_SERVER_PORT", std::to_string(port));
    return connectToServer(loopbackAddress(), c);
}

qmAuthFieldList answers(const qmAuthFieldList& prompts, const std::string& user, const std::string& password) {
    qmAuthFieldList out = prompts;
    for (qmAuthField& f : out) {
        if (f.label == "User:") f.value = user;
        if (f.label == "Password:") f.value = password;
    }
    return out;
}

template <class E> const E& as(const std::unique_ptr<qmRPCEvent>& e) { return dynamic_cast<const E&>(*e); }

// The next event, waiting at most 5 s for it (the notice thread's hasEvent/getEvent pattern
// with a deadline, so that a silent server fails the test instead of hanging it).
qmErrorCode nextEvent(qmClientServerConnection& c, std::unique_ptr<qmRPCEvent>& e) {
    for (int waited = 0; waited < 5000 && !c.hasEvent(false); waited += 5) qmSleepMs(5);
    if (c.isEventQueueEmpty()) return InvalidArgument;
    return c.getEvent(e);
}

class Versions : public ::testing::TestWithParam<const char*> {
protected:
    bool is35() const { return std::string(GetParam()) == "3.5"; }
};

TEST_P(Versions, FullLoginThroughThePromptRelay) {
    RefServer server({"--protocol", GetParam(), "--users", usersFile(), "--pipes", "3"});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->authState(), 1u);
    EXPECT_EQ(c->sessionState(), qmSessionState::Idle);
    EXPECT_EQ(c->authModule(), qmAuthPamInstance());
    uint16_t major, minor;
    c->version(&major, &minor);
    EXPECT_EQ(minor, is35() ? 5 : 4);

    std::optional<qmAuthFieldList> fields = c->authFields();
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->empty()) << "no prompts before the server sent any";

    // The first round sends this machine's user and gets the server's prompts back.
    EXPECT_EQ(c->login(nullptr), NeedToTryAgain);
    fields = c->authFields();
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ((*fields)[0].label, "User:");
    std::string me = qmUserName();
    EXPECT_EQ((*fields)[0].value, me.empty() ? std::nullopt : std::optional<std::string>(me));
    EXPECT_FALSE((*fields)[0].flag);
    EXPECT_EQ((*fields)[1].label, "Password:");
    EXPECT_FALSE((*fields)[1].value);
    EXPECT_TRUE((*fields)[1].flag) << "the password is a secret";

    qmAuthFieldList filled = answers(*fields, "alice", "secret");
    EXPECT_EQ(c->login(&filled), NoError);
    EXPECT_EQ(c->authState(), 2u);
    EXPECT_EQ(c->pipesAllowed(), 3u);
    EXPECT_EQ(c->authText(), "Welcome");
    EXPECT_EQ(c->login(&filled), InvalidArgument) << "logged in already";
}

TEST_P(Versions, WrongCredentialsAreRefusedAndMayBeRetried) {
    RefServer server({"--protocol", GetParam(), "--users", usersFile()});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    ASSERT_EQ(c->login(nullptr), NeedToTryAgain);
    qmAuthFieldList prompts = *c->authFields();
    struct Case {
        const char* user;
        const char* password;
        qmErrorCode expected;
    };
    for (Case k : {Case{"alice", "wrong", AuthorizationFailed}, Case{"mallory", "secret", NoEntry},
                   Case{"bob", "hunter2", NoError}}) {
        qmAuthFieldList filled = answers(prompts, k.user, k.password);
        EXPECT_EQ(c->login(&filled), k.expected) << k.user;
    }
    EXPECT_EQ(c->authState(), 2u);
}

TEST_P(Versions, ServerInformationIsKept) {
    RefServer server({"--protocol", GetParam(), "--collaborative"});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    EXPECT_TRUE(c->serverFlagA());
    EXPECT_TRUE(c->collaborationAllowed());
    EXPECT_EQ(c->serverText(), is35() ? "qmrefserver" : "");
    EXPECT_EQ(c->serverNames(), is35() ? std::vector<std::string>{"qmrefserver"} : std::vector<std::string>{});
    EXPECT_EQ(c->serverValueC(), 0u);
}

void loginAnyone(qmClientServerConnection& c) {
    ASSERT_EQ(c.login(nullptr), NeedToTryAgain);
    qmAuthFieldList filled = answers(*c.authFields(), "carol", "x");
    ASSERT_EQ(c.login(&filled), NoError);
}

TEST_P(Versions, StartJoinAndStopOutcomesArriveAsEvents) {
    RefServer server({"--protocol", GetParam(), "--collaborative"});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> owner, guest;
    ASSERT_EQ(connect(server.port(), owner), NoError);
    ASSERT_EQ(connect(server.port(), guest), NoError);
    loginAnyone(*owner);
    loginAnyone(*guest);

    std::unique_ptr<qmRPCEvent> e;
    ASSERT_EQ(owner->protocol()->startSession(2, true, owner->clientHostName(), true, "s1", {0, 2}), NoError);
    ASSERT_EQ(nextEvent(*owner, e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionOutcome);
    {
        const auto& o = as<qmSessionOutcomeEvent>(e);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.sessionName, "s1");
        EXPECT_EQ(o.sessionIdSecond, 1u);
        EXPECT_NE(o.basePort, 0) << "the session's own ports";
        EXPECT_EQ(o.desktopMode, is35()) << "3.4 carries no desktop sharing";
        ASSERT_EQ(o.screens.size(), 2u);
        EXPECT_EQ(o.screens[1].screenId, 2u);
        EXPECT_EQ(o.connection, owner.get());
    }

    // The same name again is refused in its outcome.
    ASSERT_EQ(owner->protocol()->startSession(1, false, owner->clientHostName(), false, "s1", {}), NoError);
    ASSERT_EQ(nextEvent(*owner, e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionOutcome);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).status, int32_t(AlreadyActive));

    ASSERT_EQ(guest->protocol()->joinSession(guest->clientHostName(), "s1"), NoError);
    ASSERT_EQ(nextEvent(*guest, e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionOutcome);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).status, 0);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).sessionIdSecond, 2u);

    ASSERT_EQ(guest->protocol()->joinSession(guest->clientHostName(), "nope"), NoError);
    ASSERT_EQ(nextEvent(*guest, e), NoError);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).status, int32_t(NoEntry));

    ASSERT_EQ(owner->protocol()->startGroupSession("group", 0, nullptr, false, owner->clientHostName(), "g1", {1}),
              NoError);
    ASSERT_EQ(nextEvent(*owner, e), NoError);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).sessionName, "g1");

    qmErrorCode explicitResult = owner->protocol()->startExplicitSession("group", owner->clientHostName(), false, "x1");
    if (is35()) {
        ASSERT_EQ(explicitResult, NoError);
        ASSERT_EQ(nextEvent(*owner, e), NoError);
        EXPECT_EQ(as<qmSessionOutcomeEvent>(e).sessionName, "x1");
    } else {
        EXPECT_EQ(explicitResult, ConnectionClosed);
    }

    EXPECT_EQ(owner->protocol()->stopSession("s1"), NoError);
    ASSERT_EQ(nextEvent(*owner, e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionNotice);
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).noticeType, qmSessionNoticeEvent::kTerminated);
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).sessionName, "s1");
    EXPECT_EQ(owner->protocol()->stopSession("s1"), NoEntry);
    EXPECT_EQ(owner->protocol()->answerJoinRequest(1, true), NoError);
    EXPECT_FALSE(owner->hasEvent(false));
}

INSTANTIATE_TEST_SUITE_P(Protocol, Versions, ::testing::Values("3.4", "3.5"));

TEST(Connect, AServerAbove35IsRefusedWith16) {
    RefServer server({"--protocol", "3.6"});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), ProtocolVersionNotSupported);
    EXPECT_FALSE(c);
}

TEST(Connect, AnUnknownAuthenticationTagGives7) {
    RefServer server({"--auth-tag", "AUTH-NOSUCH"});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), AuthorizationFailed);
    EXPECT_FALSE(c);
}

TEST(Connect, ARefusedConnectionGivesTheSocketNumber) {
    std::unique_ptr<qmClientServerConnection> c;
    qmErrorCode rc = connect(closedPort(), c);
    EXPECT_EQ(rc, 10061u);
    EXPECT_STREQ(qmErrorString(rc), "\r\n(10061) Connection refused.");
    EXPECT_FALSE(c);
}

TEST(Connect, TheServerPortSettingIsReported) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    std::string text;
    {
        DiagnosticCapture reports;
        EXPECT_EQ(connect(server.port(), c), NoError);
        text = reports.text();
    }
    std::string line = "QM_SERVER_PORT is set, using server port " + std::to_string(server.port());
    size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "reported once";
}

// A tunnel command gets "<address> <port> <port file>" and writes its local port into the file.
class Tunnel : public ::testing::Test {
protected:
    std::string script(const std::string& name, const std::string& body) {
        std::string path = tempFile(name + ".sh", "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST_F(Tunnel, WritingZeroKeepsTheDirectConnection) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    std::string args = tempFile("args", "");
    std::string pattern = testDir() + "port.%d";
    ScopedEnv tunnel("QM_TUNNEL_SCRIPT", script("zero", "echo \"$@\" > " + args + "\necho 0 > \"$3\""));
    ScopedEnv file("QM_TUNNEL_PORT_FILE", pattern);
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), NoError);
    std::string seen;
    std::getline(std::ifstream(args), seen);
    char expectedFile[512];
    std::snprintf(expectedFile, sizeof expectedFile, pattern.c_str(), qmProcessId());
    EXPECT_EQ(seen, "127.0.0.1 " + std::to_string(server.port()) + " " + expectedFile);
    std::remove(expectedFile);
}

TEST_F(Tunnel, ARealPortIsUsedOnLoopback) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    // The direct port leads nowhere; only the tunnel's port reaches the server.
    ScopedEnv tunnel("QM_TUNNEL_SCRIPT", script("real", "echo " + std::to_string(server.port()) + " > \"$3\""));
    ScopedEnv file("QM_TUNNEL_PORT_FILE", testDir() + "real.%d");
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(closedPort(), c), NoError);
    EXPECT_TRUE(c);
}

TEST_F(Tunnel, AFailingCommandKeepsTheDirectConnection) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    ScopedEnv tunnel("QM_TUNNEL_SCRIPT", script("fail", "echo 1 > \"$3\"\nexit 3"));
    ScopedEnv file("QM_TUNNEL_PORT_FILE", testDir() + "fail.%d");
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), NoError);
}

TEST_F(Tunnel, APortFilePatternWithOtherConversionsIsNotUsedAsAFormat) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    std::string args = tempFile("args2", "");
    ScopedEnv tunnel("QM_TUNNEL_SCRIPT", script("fmt", "echo \"$3\" > " + args + "\necho 0 > \"$3\""));
    ScopedEnv file("QM_TUNNEL_PORT_FILE", "/tmp/qm%s%s%s%n.%d");
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), NoError);
    std::string seen;
    std::getline(std::ifstream(args), seen);
    // The default port file instead: in a private directory, removed afterwards.
    EXPECT_EQ(std::filesystem::path(seen).filename(), "qmport." + std::to_string(qmProcessId()));
    EXPECT_EQ(
        std::filesystem::path(seen).parent_path().filename().string().rfind("quarvel-tunnel-", 0),
        0u)
        << seen;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(seen).parent_path())) << seen;
}

TEST(LibraryModule, IsFoundThroughTheAuthPath) {
    ASSERT_TRUE(authPathSet);
    RefServer server({"--auth-tag", "AUTH-TEST", "--users", usersFile()});
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    ASSERT_TRUE(c->authModule());
    EXPECT_NE(c->authModule(), qmAuthPamInstance());
    std::optional<qmAuthFieldList> fields = c->authFields();
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_TRUE((*fields)[1].flag);
    EXPECT_EQ(c->login(nullptr), InvalidArgument) << "the module's own refusal is passed on";
    qmAuthFieldList wrong = answers(*fields, "alice", "nope");
    EXPECT_EQ(c->login(&wrong), AuthorizationFailed);
    qmAuthFieldList right = answers(*fields, "alice", "secret");
    EXPECT_EQ(c->login(&right), NoError);
}

// A server played from a script: accepts one client, writes the bytes, reads until the client
// is gone (or 5 s pass).
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<uint8_t> script) {
        listener_ = qmSocketListen(loopbackAddress(), 0, 1);
        port_ = qmSocketLocalPort(listener_);
        thread_ = std::thread([this, script] {
            if (qmSocketWaitReadable(listener_, 5000) != 1) return;
            qmSocketHandle s = qmSocketAccept(listener_);
            sendAll(s, script.data(), script.size());
            uint8_t sink[4096];
            while (qmSocketWaitReadable(s, 5000) == 1 && qmSocketReceive(s, sink, sizeof sink) > 0) {
            }
            qmSocketClose(s);
        });
    }
    ~ScriptedServer() {
        thread_.join();
        qmSocketClose(listener_);
    }
    uint16_t port() const { return port_; }

private:
    qmSocketHandle listener_;
    uint16_t port_;
    std::thread thread_;
};

Bytes setUp35(const char* tag) {
    Bytes b;
    b.u32(VersionRep::kId).u32(0).u16(3).u16(5);
    b.u32(AuthTypeRep::kId).u32(0).str(tag);
    return b;
}

TEST(Scripted, AHostileServerInformationListIsAFailedReceive) {
    Bytes script = setUp35("AUTH-PAM");
    script.u32(GetServerInfoRep35::kId).u32(0).u32(1).u32(1).u32(0).u32(0).u32(0xFFFFFFFF);
    ScriptedServer server(script.v);
    std::unique_ptr<qmClientServerConnection> c;
    EXPECT_EQ(connect(server.port(), c), ConnectionClosed);
    EXPECT_FALSE(c);
}

TEST(Scripted, Status17WithAnEmptyTokenStillCompletesTheLogin) {
    Bytes script = setUp35("AUTH-PAM");
    script.u32(GetServerInfoRep35::kId).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    script.u32(AuthTokenRep::kId).u32(NeedToTryAgain).u32(0).u32(0);
    script.u32(AuthResultRep::kId).u32(0).u32(2);
    ScriptedServer server(script.v);
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    EXPECT_EQ(c->login(nullptr), NoError);
    EXPECT_EQ(c->pipesAllowed(), 2u);
    EXPECT_FALSE(c->authText());
}

TEST(Scripted, AnUnreadableNoticeBreaksTheConnection) {
    Bytes script = setUp35("AUTH-PAM");
    script.u32(GetServerInfoRep35::kId).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    script.u32(UserListNotice::kId).str("s").u32(qmSessionManagerLimits.maxCount + 1);
    ScriptedServer server(script.v);
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connect(server.port(), c), NoError);
    // The wait reports the break; the DISCONNECT it queued comes next, and nothing after it.
    std::unique_ptr<qmRPCEvent> e;
    EXPECT_EQ(c->getEvent(e), ConnectionClosed);
    EXPECT_EQ(c->getEvent(e), NoError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmRPCEvent::kDisconnect);
    EXPECT_TRUE(c->isEventQueueEmpty());
    EXPECT_EQ(c->authState(), 0u);
    EXPECT_EQ(c->login(nullptr), InvalidArgument);
}

TEST(HostName, TheDomainRule) {
    struct Case {
        const char* name;
        const char* domain;
        std::string expected;
    };
    std::string longName(250, 'n');
    const Case cases[] = {
        {"box", "example.org", "box.example.org"},
        {"box.example.net", "example.org", "box.example.net"},
        {"box", nullptr, "box."},
        {"", "example.org", ".example.org"},
        {longName.c_str(), "example.org", longName + ".exam"}, // cut to the 256-byte field
    };
    for (const Case& k : cases) {
        char out[256];
        qmClientServerConnection::qualifyHostName(k.name, k.domain, out);
        EXPECT_EQ(std::string(out), k.expected) << k.name;
    }
}

} // namespace
