#include "loopback.h"
#include "qmEventProtocol.h"
#include "qmGlProtocol.h"
#include "qmUiProtocol.h"

#include <gtest/gtest.h>

namespace {

// A GlImage body with the given channels {type, compressor, zlib, data}.
struct Channel {
    uint32_t type, compressor, zlib;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> glImage(int minor, const std::vector<Channel>& channels, uint32_t w = 4, uint32_t h = 2) {
    Bytes b;
    b.u32(0x00080003).u32(7).u32(100).u32(1).u16(uint16_t(channels.size())).u32(10).u32(20).u32(w).u32(h);
    b.u32(2).u32(0).u32(0).u32(2).u32(1).u32(1).u32(1).u32(3).u32(1);
    for (const Channel& c : channels) {
        b.u32(c.type).u32(c.compressor);
        if (minor == 5) b.u32(c.zlib);
        b.u32(uint32_t(c.data.size())).add(c.data);
    }
    return b.v;
}

TEST(GlProtocol, FactoryKnowsTwoRevisions) {
    EXPECT_TRUE(qmXClientGLProtocol::create(3, 4));
    EXPECT_TRUE(qmXClientGLProtocol::create(3, 5));
    EXPECT_FALSE(qmXClientGLProtocol::create(3, 6));
    EXPECT_FALSE(qmXClientUIProtocol::create(2, 5));
    EXPECT_FALSE(qmXClientEVProtocol::create(3, 3));
}

TEST(GlProtocol, ImagesOfBothRevisionsFillTheFrame) {
    for (int minor : {4, 5}) {
        LoopbackPair pair;
        ASSERT_TRUE(pair.ok());
        auto gl = qmXClientGLProtocol::create(3, uint16_t(minor));
        ASSERT_TRUE(pair.peerWrite(glImage(minor, {{0, 2, 1, {1, 2, 3}}, {1, 3, 1, {4, 5}}})));
        qmImageFrame frame;
        int kind = 0;
        ASSERT_EQ(gl->receiveImage(pair.client, kind, frame), NoError);
        EXPECT_EQ(kind, qmGlImageKind);
        EXPECT_EQ(frame.drawable, 7);
        EXPECT_EQ(frame.contextBase, 100);
        EXPECT_EQ(frame.reset, 1);
        EXPECT_EQ(frame.x, 10);
        EXPECT_EQ(frame.desc.width, 4);
        ASSERT_EQ(frame.desc.rects.size(), 2u);
        EXPECT_EQ(frame.desc.rects[1].width, 3);
        EXPECT_EQ(frame.compressorId, 3) << "the last channel's compressor stands for the image";
        EXPECT_EQ(frame.zlib, minor == 5) << "revision (3,4) has no zlib flag";
        ASSERT_EQ(frame.desc.channels.size(), 2u);
        EXPECT_EQ(std::vector<uint8_t>(frame.desc.channels[0].data, frame.desc.channels[0].data + 3),
                  (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(frame.desc.channels[1].size, 2u);
        EXPECT_NE(frame.received, nullptr) << "the data live in the frame's own buffer";
    }
}

TEST(GlProtocol, ThirdChannelIsConsumedAndChannelTypesAreNormalised) {
    LoopbackPair pair;
    auto gl = qmXClientGLProtocol::create(3, 5);
    ASSERT_TRUE(pair.peerWrite(glImage(5, {{7, 0, 0, {1}}, {9, 0, 0, {2}}, {1, 0, 0, {3, 3, 3}}})));
    ASSERT_TRUE(pair.peerWrite(glImage(5, {{0, 0, 0, {}}})));
    qmImageFrame first, second;
    int kind = 0;
    ASSERT_EQ(gl->receiveImage(pair.client, kind, first), NoError);
    ASSERT_EQ(first.desc.channels.size(), 2u);
    EXPECT_EQ(first.desc.channels[0].type, 0);
    EXPECT_EQ(first.desc.channels[1].type, 1);
    ASSERT_EQ(gl->receiveImage(pair.client, kind, second), NoError) << "the next message reads correctly";
    ASSERT_EQ(second.desc.channels.size(), 1u);
    EXPECT_EQ(second.desc.channels[0].data, nullptr) << "an empty channel has no data";
}

TEST(GlProtocol, HostileImagesFailWithoutAllocatingWhatTheyAnnounce) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    Bytes huge;
    huge.u32(0x00080003).u32(1).u32(0).u32(0).u16(1).u32(0).u32(0).u32(4).u32(4).u32(0);
    huge.u32(0).u32(0).u32(0).u32(0x7FFFFFFF); // far more than a 4 x 4 image can carry
    Bytes rects;
    rects.u32(0x00080003).u32(1).u32(0).u32(0).u16(0).u32(0).u32(0).u32(4).u32(4).u32(0xFFFFFFFF);
    Bytes unknownId;
    unknownId.u32(0x00089999).u32(0);
    Bytes truncated;
    truncated.u32(0x00080003).u32(1).u32(0);
    const Case cases[] = {{"huge channel", huge.v}, {"huge rectangle count", rects.v},
                          {"unknown id", unknownId.v}, {"truncated", truncated.v}};
    for (const Case& c : cases) {
        LoopbackPair pair;
        auto gl = qmXClientGLProtocol::create(3, 5);
        ASSERT_TRUE(pair.peerWrite(c.bytes));
        qmSocketShutdown(pair.peer, 1);
        qmImageFrame frame;
        int kind = 0;
        EXPECT_EQ(gl->receiveImage(pair.client, kind, frame), ConnectionFailed) << c.name;
        EXPECT_EQ(kind, 0) << c.name;
    }
}

TEST(GlProtocol, OtherKnownMessagesAreReportedAndDropped) {
    LoopbackPair pair;
    auto gl = qmXClientGLProtocol::create(3, 5);
    Bytes offer;
    offer.u32(0x00080001).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(4).u32(32).u32(0).u32(3);
    ASSERT_TRUE(pair.peerWrite(offer.v));
    qmImageFrame frame;
    int kind = 0;
    EXPECT_EQ(gl->receiveImage(pair.client, kind, frame), NoError);
    EXPECT_EQ(kind, 0);
}

TEST(GlProtocol, OpeningMessagesAreByteExact) {
    LoopbackPair pair;
    auto gl = qmXClientGLProtocol::create(3, 5);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(gl->sendHello(pair.client, key, 8));
    EXPECT_EQ(pair.peerRead(14), (Bytes().u32(0x00080000).u8(3).u8(8).u32(0x01020304).u32(0x05060708).v));

    Bytes offer;
    offer.u32(0x00080001).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(4).u32(32).u32(0).u32(3);
    ASSERT_TRUE(pair.peerWrite(offer.v));
    qmFormatOffer o;
    ASSERT_TRUE(gl->receiveFormatOffer(pair.client, o));
    EXPECT_TRUE(o.fixed);
    EXPECT_TRUE(o.flag);
    EXPECT_EQ(classify(o.format), 10);

    ASSERT_TRUE(gl->sendFormatReply(pair.client, buildFormat(10, 0), true));
    EXPECT_EQ(pair.peerRead(32),
              (Bytes().u32(0x80080001).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(4).u32(32).u32(0).u32(2).v));
    ASSERT_TRUE(gl->sendCodecOffer(pair.client, {"qmIFCCC", "qmIFLLC"}));
    EXPECT_EQ(pair.peerRead(4 + 4 + 11 + 11),
              (Bytes().u32(0x00080002).u32(2).str("qmIFCCC").str("qmIFLLC").v));

    Bytes table;
    table.u32(0x80080002).u32(2).u32(0).str("qmIFCCC").u32(1).str("qmIFLLC");
    ASSERT_TRUE(pair.peerWrite(table.v));
    qmCodecTable t;
    ASSERT_TRUE(gl->receiveCodecTable(pair.client, t));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1], (std::pair<int32_t, std::string>{1, "qmIFLLC"}));
    int32_t id = 0;
    EXPECT_TRUE(gl->compressorId("qmIFLLC", id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(gl->compressorId("None", id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(gl->compressorId("qmNope", id));
    EXPECT_EQ(gl->compressorName(0), "qmIFCCC");
    EXPECT_EQ(gl->compressorName(-1), "") << "raw pixels are no entry of the codec table";

    ASSERT_TRUE(gl->sendImageAck(pair.client));
    EXPECT_EQ(pair.peerRead(4), Bytes().u32(0x80080003).v);
}

} // namespace
