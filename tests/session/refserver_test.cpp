// The reference server itself: how it behaves when it runs out of resources.
#include "process_cpu.h"
#include "qmClientServerConnection.h"
#include "refserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// With no descriptors left, connections wait in the listen queue: the server must wait for one
// of its own connections to end instead of retrying accept in a loop, and then serve again.
TEST(RefServerAccept, OutOfDescriptorsWaitsQuietlyAndRecovers) {
    RefServer server({}, {"/usr/bin/prlimit", "--nofile=8:8"});
    ASSERT_TRUE(server.ok()) << "qmrefserver did not start";
    const uint32_t loopback = loopbackAddress();
    std::vector<qmSocketHandle> held;
    auto open = [&] {
        qmSocketHandle s = qmSocketCreateStream(qmSocketProtocolNumber("tcp"));
        EXPECT_TRUE(qmSocketConnect(s, loopback, server.port()));
        held.push_back(s);
    };
    // More connections than the server has descriptors for; the kernel queues the rest.
    for (int i = 0; i < 8; ++i) open();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the server reach its limit
    const double before = processCpuMs(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = processCpuMs(server.pid()) - before;
    EXPECT_LT(used, 200.0) << "the server used " << used
                           << " ms of processor time in a second while out of descriptors";

    for (qmSocketHandle s : held) qmSocketClose(s);
    held.clear();
    ScopedEnv port("QM_SERVER_PORT", std::to_string(server.port()));
    std::unique_ptr<qmClientServerConnection> c;
    qmErrorCode rc = 1;
    for (int attempt = 0; attempt < 50 && rc != NoError; ++attempt) {
        rc = connectToServer(loopback, c);
        if (rc != NoError) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rc, NoError) << "the server did not serve again once descriptors were free";
}

} // namespace
