#include "loopback.h"
#include "qmUiContents.h"
#include "qmUiProtocol.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

TEST(UiProtocol, EventsOfEveryKind) {
    for (int minor : {4, 5}) {
        LoopbackPair pair;
        auto ui = qmXClientUIProtocol::create(3, uint16_t(minor));
        Bytes b;
        b.u32(0x00070003).u32(5).u32(0x400001).u32(10).u32(20).u32(30).u32(40);
        if (minor == 5) b.u32(1);
        b.u32(0x00070005).u32(5).u32(1).u32(2).u32(3).u32(4);
        b.u32(0x00070008).u32(1).u32(5).u32(0).u32(0).u32(1).u32(1).u32(0).u32(4).u32(0x11223344);
        b.u32(0x00070009).u32(9).u32(2).u16(1).u32(3).u16(4);
        if (minor == 5) b.u16(6);
        b.u32(0x0007000a).u32(0).u32(3).u32(5).u32(6).u32(7);
        b.u32(0x0007000b).u32(1).u32(1).u32(1280).u32(1024).u32(120);
        b.u32(0x00070004).u32(5);
        ASSERT_TRUE(pair.peerWrite(b.v));

        qmUiEvent e;
        qmUiEventKind kind = qmUiEventKind::None;
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::WindowCreate);
        EXPECT_EQ(e.xWindow, 0x400001);
        EXPECT_EQ(e.height, 40);
        EXPECT_EQ(e.createFlag, minor == 5 ? 1u : 0u);
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::WindowConfigure);
        EXPECT_EQ(e.width, 3);
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::WindowContents);
        ASSERT_EQ(e.contents.size(), 1u);
        EXPECT_EQ(e.contents[0].size, 4u);
        EXPECT_EQ(e.contents[0].data[0], 0x11);
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::SessionState);
        EXPECT_EQ(e.state.compressor, 2);
        EXPECT_EQ(e.state.moderated, 4);
        EXPECT_EQ(e.state.zlib, minor == 5 ? 6 : 0) << "revision (3,4) reports E as 0";
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::WindowStacking);
        EXPECT_EQ(e.stacking, (std::vector<int32_t>{5, 6, 7}));
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::VideoModes);
        ASSERT_EQ(e.modes.size(), 1u);
        EXPECT_EQ(e.modes[0].refresh, 120.0);
        EXPECT_EQ(e.modes[0].stereo, 1u);
        ASSERT_EQ(ui->receiveEvent(pair.client, kind, e), NoError);
        EXPECT_EQ(kind, qmUiEventKind::WindowDestroy);
        EXPECT_EQ(e.window, 5);
    }
}

TEST(UiProtocol, UnknownIdsAndClosedPeersFail) {
    LoopbackPair pair;
    auto ui = qmXClientUIProtocol::create(3, 5);
    ASSERT_TRUE(pair.peerWrite(Bytes().u32(0x00070099).u32(0).v));
    qmUiEvent e;
    qmUiEventKind kind = qmUiEventKind::None;
    EXPECT_EQ(ui->receiveEvent(pair.client, kind, e), ConnectionFailed);
    qmSocketShutdown(pair.peer, 1);
    EXPECT_EQ(ui->receiveEvent(pair.client, kind, e), ConnectionFailed);
}

std::vector<uint8_t> px(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(UiContents, DecodersAcceptExactDataAndRefuseEverythingElse) {
    const std::vector<uint8_t> A = px(0xA), B = px(0xB), C = px(0xC);
    std::vector<uint8_t> rawOk = concat({A, B, C, A});
    std::vector<uint8_t> zlibData(4 + compressBound(16));
    uLongf zsize = zlibData.size() - 4;
    compress(zlibData.data() + 4, &zsize, rawOk.data(), rawOk.size());
    zlibData.resize(4 + zsize);
    zlibData[0] = uint8_t(zsize);
    std::vector<uint8_t> zlibShort = zlibData;
    zlibShort[0] = uint8_t(zsize + 5); // announces more than it holds

    struct Case {
        const char* name;
        uint32_t encoding;
        std::vector<uint8_t> data;
        int32_t w, h, bpp;
        bool ok;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"raw", 0, rawOk, 2, 2, 4, true, rawOk},
        {"raw too short", 0, std::vector<uint8_t>(rawOk.begin(), rawOk.end() - 1), 2, 2, 4, false, {}},
        {"runs fill each row exactly", 1, concat({{0x01}, A, {0x81}, B, C}), 2, 2, 4, true, concat({A, A, B, C})},
        {"0x80 is one literal pixel", 1, concat({{0x80}, A, {0x80}, B, {0x81}, C, A}), 2, 2, 4, true,
         concat({A, B, C, A})},
        {"run past the row end", 1, concat({{0x02}, A, {0x01}, B}), 2, 2, 4, false, {}},
        {"literal run missing its pixels", 1, concat({{0x81}, A}), 2, 1, 4, false, {}},
        {"data ends early", 1, concat({{0x00}, A}), 2, 1, 4, false, {}},
        {"run-length needs 4-byte pixels", 1, concat({{0x01}, A}), 2, 1, 2, false, {}},
        {"zlib", 2, zlibData, 2, 2, 4, true, rawOk},
        {"zlib length past the data", 2, zlibShort, 2, 2, 4, false, {}},
        {"zlib to the wrong size", 2, zlibData, 3, 2, 4, false, {}},
        {"zlib without length", 2, {1, 2}, 2, 2, 4, false, {}},
        {"unknown encoding draws zeros", 7, {}, 1, 1, 4, true, {0, 0, 0, 0}},
        {"empty image", 0, {}, 0, 5, 4, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {0xEE};
        bool ok = qmDecodeUiContents(c.encoding, c.data.data(), c.data.size(), c.w, c.h, c.bpp, out);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) EXPECT_EQ(out, c.image) << c.name;
        else EXPECT_EQ(out, std::vector<uint8_t>{0xEE}) << c.name << ": output untouched";
    }
    // A run with control byte 0x7F covers 128 pixels.
    std::vector<uint8_t> out;
    ASSERT_TRUE(qmDecodeUiContents(1, concat({{0x7F}, A}).data(), 5, 128, 1, 4, out));
    EXPECT_EQ(out.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), A);
}

} // namespace
