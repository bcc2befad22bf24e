#include "loopback.h"
#include "qmEventProtocol.h"
#include "qmWindowRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(EventProtocol, EveryMessageIsByteExact) {
    LoopbackPair pair;
    auto ev = qmXClientEVProtocol::create(3, 5);
    const uint8_t key[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ev->sendHello(pair.client, key, 8), 14);
    EXPECT_EQ(ev->sendDisplayCaps(pair.client, 6), 8);
    EXPECT_EQ(ev->sendInput(pair.client, qmInputEvent::key(true, 0xFFE1, 1, 16)), 20);
    EXPECT_EQ(ev->sendInput(pair.client, qmInputEvent::pointer(4, -5, 7, 0x400001, 8)), 24);
    EXPECT_EQ(ev->sendCompressor(pair.client, -1), 8);
    EXPECT_EQ(ev->sendSpoiling(pair.client, 2), 8);
    EXPECT_TRUE(ev->sendZlib(pair.client, true));
    EXPECT_EQ(ev->sendScreens(pair.client, {0, 2}), 16);
    EXPECT_EQ(ev->sendExposeAll(pair.client), 8);
    EXPECT_EQ(ev->sendSessionValue(pair.client, 3), 8);
    EXPECT_EQ(ev->sendModeratedInput(pair.client, 255), 6);
    EXPECT_EQ(ev->sendLatency(pair.client, 40), 8);
    Bytes expected;
    expected.u32(0x00060000).u8(1).u8(8).u32(0x09090909).u32(0x09090909);
    expected.u32(0x00060001).u32(3);
    expected.u32(0x00060002).u32(1).u32(0xFFE1).u32(1).u32(16);
    expected.u32(0x00060003).u32(4).u32(0xFFFFFFFB).u32(7).u32(0x400001).u32(8);
    expected.u32(0x00060005).u32(0xFFFFFFFF);
    expected.u32(0x00060006).u32(2);
    expected.u32(0x0006000b).u16(1);
    expected.u32(0x00060007).u32(2).u32(0).u32(2);
    expected.u32(0x00060004).u32(0xFFFFFFFF);
    expected.u32(0x00060008).u32(3);
    expected.u32(0x00060009).u16(255);
    expected.u32(0x0006000a).u32(40);
    EXPECT_EQ(pair.peerRead(expected.v.size()), expected.v);
}

TEST(EventProtocol, ZlibIsSilentOnTheOlderRevisionAndExposeNeedsAWindowId) {
    LoopbackPair pair;
    auto ev = qmXClientEVProtocol::create(3, 4);
    EXPECT_TRUE(ev->sendZlib(pair.client, true));
    EXPECT_EQ(ev->sendInput(pair.client, qmInputEvent::expose(0x5151)), 0) << "no window id: nothing sent";
    EXPECT_EQ(ev->sendInput(pair.client, qmInputEvent::focus(true, 1)), long(qmInputType::FocusIn))
        << "other types: nothing sent, the type returned";
    qmWindowRegistry::instance().add(42, 0x5151);
    EXPECT_EQ(ev->sendInput(pair.client, qmInputEvent::expose(0x5151)), 8);
    qmWindowRegistry::instance().remove(42);
    EXPECT_EQ(pair.peerDrain(), Bytes().u32(0x00060004).u32(42).v);
}

TEST(EventProtocol, ConcurrentSendersNeverInterleave) {
    LoopbackPair pair;
    auto ev = qmXClientEVProtocol::create(3, 5);
    std::vector<uint32_t> screens(500, 7); // a long message, sent in pieces
    std::thread a([&] {
        for (int i = 0; i < 200; ++i) ev->sendScreens(pair.client, screens);
    });
    std::thread b([&] {
        for (int i = 0; i < 200; ++i) ev->sendInput(pair.client, qmInputEvent::key(true, 0x61, 0, 65));
    });
    const size_t total = 200 * (8 + 500 * 4) + 200 * 20;
    std::vector<uint8_t> got = pair.peerRead(total, 20000);
    a.join();
    b.join();
    ASSERT_EQ(got.size(), total);
    // Walk the stream message by message: every id must be where a message starts.
    size_t pos = 0, screensSeen = 0, keysSeen = 0;
    while (pos < got.size()) {
        uint32_t id = uint32_t(got[pos]) << 24 | got[pos + 1] << 16 | got[pos + 2] << 8 | got[pos + 3];
        if (id == 0x00060007) {
            pos += 8 + 500 * 4;
            ++screensSeen;
        } else if (id == 0x00060002) {
            pos += 20;
            ++keysSeen;
        } else {
            FAIL() << "interleaved bytes at " << pos;
        }
    }
    EXPECT_EQ(screensSeen, 200u);
    EXPECT_EQ(keysSeen, 200u);
}

} // namespace
