// The framed connection and the session-manager protocol against a scripted peer on 127.0.0.1.
#include "diagnostic_capture.h"
#include "loopback.h"
#include "qmHandshakeMessages.h"
#include "qmMessage.h"
#include "qmRPCConnection.h"
#include "qmSessionManagerMessages.h"
#include "qmXClientServerProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// A connection that turns session-manager notices into events, as the client's does.
class NoticeConnection final : public qmRPCConnection {
public:
    explicit NoticeConnection(qmSocketHandle socket) : qmRPCConnection(socket) {}
    void startProtocol() { protocol = qmXClientServerProtocol::create(this); }

    qmErrorCode createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) override {
        if (!protocol || !protocol->isKnownId(id)) return qmRPCConnection::createEvent(id, event);
        std::unique_ptr<qmXQuarvelEvent> e = protocol->readEvent(id);
        if (!e) {
            onDisconnect();
            return ConnectionClosed;
        }
        event = std::move(e);
        return NoError;
    }
    std::unique_ptr<qmXClientServerProtocol> protocol;
};

std::vector<uint8_t> sessionNotice(uint32_t type, const std::string& name, const std::string& text) {
    return Bytes().u32(SessionNotice::kId).u32(type).str(name).str(text).v;
}

template <class E> const E& as(const std::unique_ptr<qmRPCEvent>& e) { return dynamic_cast<const E&>(*e); }

// A connection over a loopback pair whose other end the test plays.
class Connection : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pair.ok()); }

    LoopbackPair pair;
    NoticeConnection c{pair.client};
};
// The session-manager protocol on such a connection.
class Protocol : public Connection {};

TEST_F(Connection, NoticesBeforeTheReplyAreQueuedInArrivalOrder) {
    c.startProtocol();
    Bytes script;
    script.add(sessionNotice(2, "first", "w"));
    script.u32(JoinRequestNotice::kId).str("second").u32(42).str("user").str("host");
    script.u32(UserListNotice::kId).str("third").u32(1).u32(7).str("u7").str("h7");
    script.u32(StopSessionRep::kId).u32(0);
    ASSERT_TRUE(pair.peerWrite(script.v));

    EXPECT_EQ(c.protocol->stopSession("s"), NoError);
    EXPECT_EQ(pair.peerRead(9), Bytes().u32(StopSessionReq::kId).str("s").v);

    std::unique_ptr<qmRPCEvent> e = c.dequeueEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionNotice);
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).sessionName, "first");
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).noticeType, qmSessionNoticeEvent::kWarning);
    e = c.dequeueEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kJoinRequest);
    EXPECT_EQ(as<qmJoinRequestEvent>(e).sessionName, "second");
    EXPECT_EQ(as<qmJoinRequestEvent>(e).requestId, 42);
    e = c.dequeueEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kUserList);
    const auto& list = as<qmUserListEvent>(e);
    EXPECT_EQ(list.sessionName, "third");
    ASSERT_EQ(list.users.size(), 1u);
    EXPECT_EQ(list.users[0].userId, 7);
    EXPECT_EQ(list.users[0].hostName, "h7");
    EXPECT_EQ(dynamic_cast<qmXQuarvelEvent&>(*e).connection, &c);
    EXPECT_FALSE(c.dequeueEvent());
}

TEST_F(Connection, APeerClosingDuringACallGivesOneDisconnectLater) {
    qmSocketShutdown(pair.peer, qmShutdownSend); // the peer hears the request, then ends its side

    StopSessionReq request({"s"});
    StopSessionRep reply;
    EXPECT_EQ(c.call(request, &reply), ConnectionClosed);
    EXPECT_FALSE(c.hasEvent(true)) << "the call itself queues nothing";
    EXPECT_FALSE(c.isDisconnected());
    EXPECT_TRUE(c.hasEvent(false));
    std::unique_ptr<qmRPCEvent> e = c.dequeueEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmRPCEvent::kDisconnect);
    EXPECT_TRUE(c.isDisconnected());

    // Later failures queue nothing more.
    EXPECT_FALSE(c.hasEvent(false));
    EXPECT_EQ(c.call(request, &reply), InvalidArgument);
    EXPECT_EQ(c.poll(false), ConnectionClosed);
    c.onDisconnect();
    EXPECT_TRUE(c.isEventQueueEmpty());
}

// A peer that takes the request and never answers: the call gives up after QM_SERVER_TIMEOUT
// seconds, says so at Error and leaves the connection broken, as a disconnect does.
TEST_F(Connection, ACallToASilentPeerTimesOut) {
    setenv("QM_SERVER_TIMEOUT", "1", 1);
    auto reports = std::make_unique<DiagnosticCapture>();
    StopSessionReq request({"s"});
    StopSessionRep reply;
    const auto begin = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] { return c.call(request, &reply); });
    const bool ended = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) qmSocketShutdown(pair.client, qmShutdownBoth); // free the call before failing
    const qmErrorCode rc = call.get();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::string text = reports->text();
    reports.reset();
    unsetenv("QM_SERVER_TIMEOUT");
    ASSERT_TRUE(ended) << "the call still waited after 10 s";
    EXPECT_EQ(rc, ConnectionClosed);
    EXPECT_GE(took, 0.9);
    EXPECT_TRUE(c.isDisconnected());
    std::unique_ptr<qmRPCEvent> e = c.dequeueEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmRPCEvent::kDisconnect);
    EXPECT_NE(text.find("Error: The session manager did not answer within 1 s"), std::string::npos) << text;
}

TEST_F(Connection, GetEventWaitsForAMessage) {
    c.startProtocol();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pair.peerWrite(sessionNotice(1, "late", "t"));
    });
    std::unique_ptr<qmRPCEvent> e;
    EXPECT_EQ(c.getEvent(e), NoError);
    late.join();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmXQuarvelEvent::kSessionNotice);
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).text, "t");
}

TEST_F(Connection, GetEventOnABrokenStreamReportsThenHandsOutTheDisconnect) {
    qmSocketShutdown(pair.peer, qmShutdownSend);
    std::unique_ptr<qmRPCEvent> e;
    EXPECT_EQ(c.getEvent(e), ConnectionClosed);
    EXPECT_FALSE(e);
    EXPECT_EQ(c.getEvent(e), NoError);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmRPCEvent::kDisconnect);
    // Nothing more will come; the wait does not hang.
    EXPECT_EQ(c.getEvent(e), ConnectionClosed);
}

TEST(ConnectionHandshake, AcceptsUpTo35) {
    struct Case {
        uint32_t status;
        uint16_t major, minor;
        qmErrorCode expected;
    };
    const Case cases[] = {{0, 3, 5, NoError}, {0, 3, 4, NoError}, {0, 3, 6, ProtocolVersionNotSupported},
                          {0, 4, 0, ProtocolVersionNotSupported}, {AuthorizationFailed, 3, 5, AuthorizationFailed}};
    for (const Case& k : cases) {
        LoopbackPair pair;
        ASSERT_TRUE(pair.ok());
        NoticeConnection c(pair.client);
        ASSERT_TRUE(
            pair.peerWrite(Bytes().u32(VersionRep::kId).u32(k.status).u16(k.major).u16(k.minor).v));
        EXPECT_EQ(c.handshake(), k.expected) << k.major << "." << k.minor;
        EXPECT_EQ(pair.peerRead(8), Bytes().raw("qmxk").u16(3).u16(5).v);
        uint16_t major, minor;
        c.version(&major, &minor);
        if (k.status == 0) {
            EXPECT_EQ(major, k.major);
            EXPECT_EQ(minor, k.minor);
        }
    }
}

TEST_F(Connection, ALongSessionKeyIsCutToEightButFullyConsumed) {
    c.startProtocol();
    Bytes script;
    script.u32(SessionOutcomeNotice::kId).u32(0).u32(11).u32(22).u16(7100).u8(12);
    for (uint8_t i = 1; i <= 12; ++i) script.u8(i);
    script.str("s").u16(2).u16(0).u16(1280).u16(1024).u16(1).u16(2).u16(800).u16(600).u16(0).u16(1);
    script.add(sessionNotice(1, "after", "x"));
    ASSERT_TRUE(pair.peerWrite(script.v));
    // A short key is padded with zeros.
    Bytes shortKey;
    shortKey.u32(SessionOutcomeNotice::kId).u32(5).u32(0).u32(0).u16(0).u8(2).u8(9).u8(9);
    shortKey.u32(0).u16(0).u16(0);
    ASSERT_TRUE(pair.peerWrite(shortKey.v));

    std::unique_ptr<qmRPCEvent> e;
    ASSERT_EQ(c.getEvent(e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionOutcome);
    const auto& o = as<qmSessionOutcomeEvent>(e);
    EXPECT_EQ(o.key, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(o.sessionIdFirst, 11u);
    EXPECT_EQ(o.sessionIdSecond, 22u);
    EXPECT_EQ(o.basePort, 7100);
    EXPECT_EQ(o.sessionName, "s");
    EXPECT_TRUE(o.desktopMode);
    ASSERT_EQ(o.screenCount, 2);
    ASSERT_EQ(o.screens.size(), 2u);
    EXPECT_EQ(o.screens[0].width, 1280u);
    EXPECT_EQ(o.screens[1].screenId, 2u);
    EXPECT_EQ(o.screens[1].active, 0u);

    ASSERT_EQ(c.getEvent(e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionNotice);
    EXPECT_EQ(as<qmSessionNoticeEvent>(e).sessionName, "after");

    ASSERT_EQ(c.getEvent(e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionOutcome);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).status, 5);
    EXPECT_EQ(as<qmSessionOutcomeEvent>(e).key, (std::array<uint8_t, 8>{9, 9, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(as<qmSessionOutcomeEvent>(e).sessionName);
}

TEST_F(Connection, AnUnknownIdQueuesNothing) {
    c.startProtocol();
    ASSERT_TRUE(pair.peerWrite(Bytes().u32(0x40029999).v));
    ASSERT_TRUE(pair.peerWrite(sessionNotice(2, "known", "")));
    std::unique_ptr<qmRPCEvent> e;
    ASSERT_EQ(c.getEvent(e), NoError);
    ASSERT_EQ(e->kind(), qmXQuarvelEvent::kSessionNotice);
    EXPECT_FALSE(as<qmSessionNoticeEvent>(e).text) << "an empty text arrives absent";
    EXPECT_TRUE(c.isEventQueueEmpty());
}

// A hostile length breaks the connection; nothing read after it is queued behind DISCONNECT.
TEST_F(Connection, AnOversizedNoticeBreaksTheConnection) {
    c.startProtocol();
    ASSERT_TRUE(pair.peerWrite(Bytes().u32(SessionNotice::kId).u32(1).u32(0x7FFFFFFF).v));
    ASSERT_TRUE(pair.peerWrite(sessionNotice(1, "never", "x")));
    EXPECT_TRUE(c.hasEvent(false));
    std::unique_ptr<qmRPCEvent> e = c.dequeueEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), qmRPCEvent::kDisconnect);
    EXPECT_FALSE(c.hasEvent(false));
}

TEST_F(Protocol, ServerInfoOver34UsesTheFlagRequest) {
    ASSERT_TRUE(pair.peerWrite(Bytes().u32(VersionRep::kId).u32(0).u16(3).u16(4).v));
    ASSERT_EQ(c.handshake(), NoError);
    c.startProtocol();
    ASSERT_TRUE(c.protocol);
    Bytes replies;
    replies.u32(GetServerInfoRep34::kId).u32(0).u32(5);
    replies.u32(GetServerFlagRep::kId).u32(0).u32(3);
    ASSERT_TRUE(pair.peerWrite(replies.v));
    bool flagA = false, collaboration = false;
    uint32_t valueC = 99;
    std::string text = "stale";
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(c.protocol->getServerInfo(0, &flagA, &collaboration, &valueC, &text, &names), NoError);
    EXPECT_TRUE(flagA);
    EXPECT_TRUE(collaboration);
    EXPECT_EQ(valueC, 0u);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(names.empty());
    Bytes asked;
    asked.raw("qmxk").u16(3).u16(5).u32(GetServerInfoReq::kId).u32(0).u32(GetServerFlagReq::kId);
    EXPECT_EQ(pair.peerRead(8 + 8 + 4), asked.v);

    // 3.4 has no explicit start: nothing is sent.
    EXPECT_EQ(c.protocol->startExplicitSession("vg", "h", false, "s"), ConnectionClosed);
    EXPECT_EQ(c.protocol->answerJoinRequest(9, true), NoError);
    EXPECT_EQ(pair.peerDrain(), Bytes().u32(JoinRequestAnswer::kId).u32(9).u32(1).v);
}

TEST_F(Protocol, ServerInfoOver35TakesEverything) {
    c.startProtocol();
    Bytes info;
    info.u32(GetServerInfoRep35::kId).u32(0).u32(0).u32(2).u32(77).str("hello");
    info.u32(2).str("a").u32(0);
    ASSERT_TRUE(pair.peerWrite(info.v));
    bool flagA = true, collaboration = true;
    uint32_t valueC = 0;
    std::string text;
    std::vector<std::string> names;
    EXPECT_EQ(c.protocol->getServerInfo(0, &flagA, &collaboration, &valueC, &text, &names), NoError);
    EXPECT_FALSE(flagA);
    EXPECT_FALSE(collaboration) << "only the lowest bit counts";
    EXPECT_EQ(valueC, 77u);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(names, (std::vector<std::string>{"a", ""}));

    // A non-zero status is returned as it is, and nothing is taken.
    ASSERT_TRUE(pair.peerWrite(
        Bytes().u32(GetServerInfoRep35::kId).u32(9).u32(1).u32(1).u32(1).u32(0).u32(0).v));
    EXPECT_EQ(c.protocol->getServerInfo(0, &flagA, &collaboration, &valueC, &text, &names), 9u);
    EXPECT_EQ(text, "hello");
}

TEST_F(Protocol, UnknownVersionsHaveNoProtocol) {
    ASSERT_TRUE(pair.peerWrite(Bytes().u32(VersionRep::kId).u32(0).u16(3).u16(3).v));
    ASSERT_EQ(c.handshake(), NoError);
    EXPECT_FALSE(qmXClientServerProtocol::create(&c));
}

} // namespace
