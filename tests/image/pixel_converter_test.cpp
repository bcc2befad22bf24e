#include "qmPixelConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

qmPixelView view(int n, int32_t w, int32_t h, std::vector<uint8_t>& buf, bool flag = false,
                 int32_t stride = 0) {
    qmPixelView v;
    v.width = w;
    v.height = h;
    v.format = buildFormat(n, 0);
    v.flag = flag;
    v.stride = stride;
    int32_t rowBytes = stride ? stride : w * v.format.bytesPerPixel;
    buf.assign(size_t(rowBytes) * h + 4, 0);
    v.data = buf.data();
    return v;
}

struct PixelCase {
    const char* name;
    int from, to;
    std::vector<uint8_t> in;   // one source pixel
    std::vector<uint8_t> out;  // the destination pixel
    std::vector<uint8_t> prior; // destination contents before
};

TEST(PixelConverter, OnePixelAcrossLayouts) {
    const PixelCase cases[] = {
        // 5-6-5 red 0x1F lands in the top bits of the 8-bit field, low bits 0.
        {"565 red to BGRx", 5, 10, {0x00, 0xF8}, {0x00, 0x00, 0xF8, 0x00}, {0, 0, 0, 0}},
        {"565 green to BGRx", 5, 10, {0xE0, 0x07}, {0x00, 0xFC, 0x00, 0x00}, {0, 0, 0, 0}},
        // 8-8-8 to 5-6-5 drops the low bits: (0x1F,0x23,0xFF) -> r 3, g 8, b 31.
        {"BGRx to 565", 10, 5, {0xFF, 0x23, 0x1F, 0x99}, {0x1F, 0x19}, {0, 0}},
        // 3-byte source on the byte path: the fourth destination byte keeps its value.
        {"BGR to BGRx", 2, 10, {0x11, 0x22, 0x33}, {0x11, 0x22, 0x33, 0xAB}, {0, 0, 0, 0xAB}},
        // The aligned 32-bit path clears the bits that carry no colour.
        {"RGBx to BGRx", 3, 10, {0x11, 0x22, 0x33, 0x44}, {0x33, 0x22, 0x11, 0x00}, {9, 9, 9, 9}},
        {"xRGB to BGR", 9, 2, {0x44, 0x11, 0x22, 0x33}, {0x33, 0x22, 0x11}, {0, 0, 0}},
        {"1555 to 565", 8, 5, {0x1F, 0x00}, {0x00, 0xF8}, {0, 0}},
    };
    for (const PixelCase& c : cases) {
        std::vector<uint8_t> sbuf, dbuf;
        qmPixelView s = view(c.from, 1, 1, sbuf);
        qmPixelView d = view(c.to, 1, 1, dbuf);
        std::memcpy(sbuf.data(), c.in.data(), c.in.size());
        std::memcpy(dbuf.data(), c.prior.data(), c.prior.size());
        qmPixelConverter conv(s, d, qmCheckOrientation);
        ASSERT_TRUE(conv.needsPixelConversion()) << c.name;
        qmPixelView result = conv.run();
        EXPECT_EQ(result.data, dbuf.data()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(dbuf.begin(), dbuf.begin() + c.out.size()), c.out) << c.name;
    }
}

TEST(PixelConverter, IdenticalViewsNeedNoWorkAndReturnTheSource) {
    std::vector<uint8_t> a, b;
    qmPixelView s = view(10, 8, 4, a);
    qmPixelView d = view(10, 8, 4, b);
    qmPixelConverter conv(s, d, qmCheckOrientation | qmCheckStride);
    EXPECT_FALSE(conv.needsWork());
    EXPECT_EQ(conv.run().data, a.data());
    // Different strides only matter when the stride check is asked for.
    d.stride = 40;
    EXPECT_FALSE(qmPixelConverter(s, d, qmCheckOrientation).needsWork());
    EXPECT_TRUE(qmPixelConverter(s, d, qmCheckStride).needsRowWork());
}

TEST(PixelConverter, FlipsRowsWhenOrientationsDiffer) {
    for (bool sameOrientation : {false, true}) {
        std::vector<uint8_t> a, b;
        qmPixelView s = view(10, 2, 3, a, false);
        qmPixelView d = view(10, 2, 3, b, !sameOrientation);
        for (int row = 0; row < 3; ++row) std::memset(a.data() + row * 8, 10 * (row + 1), 8);
        qmPixelConverter conv(s, d, qmCheckOrientation);
        if (sameOrientation) {
            EXPECT_FALSE(conv.needsWork());
            continue;
        }
        conv.run();
        EXPECT_EQ(b[0], 30);
        EXPECT_EQ(b[8], 20);
        EXPECT_EQ(b[16], 10);
    }
}

TEST(ConvertWorkers, SplitsOnlyImagesTallerThan100Rows) {
    for (int32_t height : {100, 101, 333}) {
        for (int threads : {1, 2}) {
            std::vector<uint8_t> a, b;
            qmPixelView s = view(9, 7, height, a, false);
            qmPixelView d = view(10, 7, height, b, true);
            for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 31 + 7);
            qmPixelConverter conv(s, d, qmCheckOrientation);
            std::vector<uint8_t> expected(b.size());
            qmPixelView e = d;
            e.data = expected.data();
            qmPixelConverter(s, e, qmCheckOrientation).run();

            qmConvertWorkers workers(threads);
            qmPixelView out = workers.run(conv);
            EXPECT_EQ(out.data, b.data());
            EXPECT_EQ(b, expected) << "height " << height << " threads " << threads;
            // Reused for a second frame.
            std::fill(b.begin(), b.end(), 0);
            workers.run(conv);
            EXPECT_EQ(b, expected);
        }
    }
}

TEST(ConvertWorkers, ThreadCountComesFromTheSetting) {
    setenv("QM_CONVERT_THREADS", "2", 1);
    qmConvertWorkers workers;
    std::vector<uint8_t> a, b;
    qmPixelView s = view(10, 4, 101, a);
    qmPixelView d = view(5, 4, 101, b);
    workers.run(qmPixelConverter(s, d, qmCheckOrientation));
    EXPECT_EQ(workers.threads(), 2);
    unsetenv("QM_CONVERT_THREADS");
}

} // namespace
