// The socket layer: Windows Sockets numbers for failures, the stream functions, name and
// interface look-ups.
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <cerrno>

namespace {

TEST(Socket, ErrnoValuesBecomeWindowsSocketsNumbers) {
    struct Case {
        int err;
        qmErrorCode wsa;
    };
    const Case cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ENETUNREACH, 10051}, {EWOULDBLOCK, 10035},
                          {EAGAIN, 10035},       {ECONNRESET, 10054}, {EADDRINUSE, 10048}, {EHOSTUNREACH, 10065},
                          {EINTR, 10004},        {ENOTSOCK, 10038},   {EINVAL, 10022}};
    for (const Case& c : cases) EXPECT_EQ(qmSocketErrorFromErrno(c.err), c.wsa) << c.err;
    // A number outside the socket table stays an operating-system code.
    EXPECT_EQ(qmSocketErrorFromErrno(ENOENT), qmOsError(ENOENT));
}

TEST(Socket, ARefusedConnectLeavesItsNumber) {
    uint32_t loopback = 0;
    ASSERT_TRUE(qmParseIPv4("127.0.0.1", &loopback));
    qmSocketHandle listener = qmSocketListen(loopback, 0, 1);
    uint16_t port = qmSocketLocalPort(listener);
    qmSocketClose(listener);
    qmSocketHandle s = qmSocketCreateStream(qmSocketProtocolNumber("tcp"));
    ASSERT_NE(s, qmInvalidSocket);
    qmSetSocketLastError(0);
    EXPECT_FALSE(qmSocketConnect(s, loopback, port));
    EXPECT_EQ(qmSocketLastError(), 10061u);
    qmSocketClose(s);
}

// A port bound for later listening refuses connections until then, without being given up:
// the session ports that open late stay theirs.
TEST(Socket, ABoundPortRefusesConnectionsUntilItListens) {
    uint32_t loopback = 0;
    ASSERT_TRUE(qmParseIPv4("127.0.0.1", &loopback));
    qmSocketHandle bound = qmSocketBind(loopback, 0);
    ASSERT_NE(bound, qmInvalidSocket);
    const uint16_t port = qmSocketLocalPort(bound);
    qmSocketHandle early = qmSocketCreateStream(0);
    EXPECT_FALSE(qmSocketConnect(early, loopback, port, 2000));
    EXPECT_EQ(qmSocketLastError(), 10061u);
    qmSocketClose(early);
    // Nor does another server take it, though its listener allows an address in reuse.
    qmSocketHandle other = qmSocketListen(loopback, port, 1);
    EXPECT_EQ(other, qmInvalidSocket) << "another listener took the port kept for later";
    if (other != qmInvalidSocket) qmSocketClose(other);
    ASSERT_TRUE(qmSocketStartListening(bound, 1));
    EXPECT_EQ(qmSocketLocalPort(bound), port);
    qmSocketHandle late = qmSocketCreateStream(0);
    EXPECT_TRUE(qmSocketConnect(late, loopback, port, 2000));
    qmSocketClose(late);
    qmSocketClose(bound);
}

// A listener whose queue is full drops new connection requests, as a host behind a silent
// firewall does: the connect gives up when its time is up, not when the system stops trying.
TEST(Socket, AConnectToAHostThatDropsRequestsEndsAtItsTimeOut) {
    uint32_t loopback = 0;
    ASSERT_TRUE(qmParseIPv4("127.0.0.1", &loopback));
    qmSocketHandle listener = qmSocketListen(loopback, 0, 0);
    const uint16_t port = qmSocketLocalPort(listener);
    std::vector<qmSocketHandle> queued;
    const auto begin = std::chrono::steady_clock::now();
    bool connected = true;
    // Fill the queue (never accepted); the first attempt that hangs is the one under test.
    for (int i = 0; i < 8 && connected; ++i) {
        qmSocketHandle s = qmSocketCreateStream(0);
        queued.push_back(s);
        connected = qmSocketConnect(s, loopback, port, 700);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_FALSE(connected) << "every connection was taken";
    EXPECT_EQ(qmSocketLastError(), 10060u) << "a time-out is reported as one";
    EXPECT_LT(took, 5.0);
    for (qmSocketHandle s : queued) qmSocketClose(s);
    qmSocketClose(listener);
}

TEST(Socket, ReceiveAllReturnsShortWhenThePeerCloses) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    ASSERT_TRUE(pair.peerWrite({1, 2, 3}));
    qmSocketShutdown(pair.peer, qmShutdownSend);
    uint8_t buffer[8] = {};
    EXPECT_EQ(receiveAll(pair.client, buffer, sizeof buffer), 3);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(receiveAll(pair.client, buffer, sizeof buffer), 0);
}

TEST(Socket, LargeTransfersArriveWhole) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    std::vector<uint8_t> got(data.size());
    long received = -2;
    std::thread reader([&] { received = receiveAll(pair.peer, got.data(), got.size()); });
    EXPECT_EQ(sendAll(pair.client, data.data(), data.size()), long(data.size()));
    reader.join();
    EXPECT_EQ(received, long(data.size()));
    EXPECT_EQ(got, data);
}

TEST(Socket, SendingToAClosedPeerFailsWithoutASignal) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    qmSocketClose(pair.peer);
    pair.peer = qmInvalidSocket;
    std::vector<uint8_t> data(1 << 16, 1);
    long rc = 0;
    // The first sends may still be taken by the stack; the reset arrives soon after.
    for (int i = 0; i < 100 && rc >= 0; ++i) rc = sendAll(pair.client, data.data(), data.size());
    EXPECT_EQ(rc, -1);
    qmErrorCode e = qmSocketLastError();
    EXPECT_TRUE(e == 10054 || e == 10053) << e;
}

TEST(Socket, WaitReadableTimesOutAndSeesData) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(qmSocketWaitReadable(pair.client, 10), 0);
    ASSERT_TRUE(pair.peerWrite({9}));
    EXPECT_EQ(qmSocketWaitReadable(pair.client, 5000), 1);
    EXPECT_TRUE(qmSocketSetNoDelay(pair.client, true));
}

TEST(Socket, NamesAndAddresses) {
    uint32_t a = 0;
    EXPECT_TRUE(qmParseIPv4("10.1.2.3", &a));
    EXPECT_EQ(qmFormatIPv4(a), "10.1.2.3");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a);
    EXPECT_EQ(bytes[0], 10) << "network order";
    EXPECT_FALSE(qmParseIPv4("10.1.2", &a));
    EXPECT_FALSE(qmParseIPv4("host", &a));
    uint32_t local = 0;
    ASSERT_TRUE(qmResolveIPv4("localhost", &local));
    EXPECT_EQ(qmFormatIPv4(local).rfind("127.", 0), 0u);
    qmSetSocketLastError(0);
    EXPECT_FALSE(qmResolveIPv4("no-such-host.invalid", &a));
    EXPECT_GE(qmSocketLastError(), 11001u);
    EXPECT_LE(qmSocketLastError(), 11004u);
    char name[256];
    ASSERT_TRUE(qmGetHostName(name, sizeof name));
    EXPECT_GT(std::string(name).size(), 0u);
    uint32_t loopback = 0;
    qmParseIPv4("127.0.0.1", &loopback);
    bool found = false;
    for (uint32_t i : qmInterfaceAddresses()) found = found || i == loopback;
    EXPECT_TRUE(found) << "the loop-back interface is listed";
    for (const qmInterfaceInfo& i : qmInterfaceList())
        if (i.addressNet == loopback) {
            EXPECT_TRUE(i.loopback && i.up);
        }
}

} // namespace
