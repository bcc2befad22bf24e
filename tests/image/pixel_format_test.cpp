#include "qmPixelFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelFormat, BuildAndClassifyAgreeForEveryNumberAndOrder) {
    for (int n = 1; n <= 10; ++n)
        for (int order : {-1, 0, 1}) {
            qmPixelFormat f = buildFormat(n, order);
            EXPECT_EQ(classify(f), n) << "format " << n << " order " << order;
            EXPECT_EQ(classify(toHostOrder(f)), n) << "format " << n << " order " << order;
        }
}

TEST(PixelFormat, TableRows) {
    struct Case {
        int n, order;
        qmPixelFormat expected;
    };
    const Case cases[] = {
        {10, 0, {0xFF0000, 0xFF00, 0xFF, 4, 32, 0}},
        {10, 1, {0xFF00, 0xFF0000, 0xFF000000, 4, 32, 1}},
        {3, 1, {0xFF000000, 0xFF0000, 0xFF00, 4, 32, 1}},
        {2, 0, {0xFF0000, 0xFF00, 0xFF, 3, 24, 0}},
        {5, 1, {0xF800, 0x7E0, 0x1F, 2, 16, 1}},
        {7, 0, {0xF800, 0x7C0, 0x3E, 2, 15, 0}},
        {8, -1, {0x1F, 0x3E0, 0x7C00, 2, 15, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(buildFormat(c.n, c.order), c.expected) << c.n;
    EXPECT_EQ(buildFormat(0), qmPixelFormat{});
    EXPECT_EQ(buildFormat(11), qmPixelFormat{});
}

TEST(PixelFormat, ClassifyRejectsWhatMatchesNoRow) {
    const qmPixelFormat cases[] = {
        {0xFF0000, 0xFF00, 0xFF, 4, 24, 0}, // right masks, wrong bits
        {0xF800, 0x7C0, 0x3E, 2, 16, 0},    // 5-5-5-1 must say 15 bits
        {0xFF, 0xFF, 0xFF, 4, 32, 0},
        {0, 0xFF00, 0xFF, 4, 8, 0},
        {0xFF0000, 0xFF00, 0xFF, 1, 8, 0},
        {},
    };
    for (const qmPixelFormat& f : cases) EXPECT_EQ(classify(f), 0);
}

TEST(PixelFormat, HostOrderMirrorsMasksWithinThePixel) {
    EXPECT_EQ(toHostOrder(buildFormat(3, 1)), buildFormat(3, 0));
    EXPECT_EQ(toHostOrder(buildFormat(1, 1)), buildFormat(1, 0));
    EXPECT_EQ(toHostOrder(buildFormat(9, 1)), buildFormat(9, 0));
    // 2-byte layouts read the same in both orders.
    EXPECT_EQ(toHostOrder(buildFormat(5, 1)), buildFormat(5, 0));
    EXPECT_EQ(toHostOrder(buildFormat(8, 1)), buildFormat(8, 0));
}

TEST(PixelFormat, CodecFormatsAndDisplayDepths) {
    EXPECT_EQ(qmCodecFormatOf(10)->format, 10);
    EXPECT_EQ(qmCodecFormatOf(5)->type, 14);
    EXPECT_EQ(qmCodecFormatOf(7)->type, 11);
    EXPECT_FALSE(qmCodecFormatOf(0));

    EXPECT_EQ(classify(*qmDisplayFormatFromDepth(32, 1)), 10);
    EXPECT_EQ(classify(*qmDisplayFormatFromDepth(24, 1)), 2);
    EXPECT_EQ(classify(*qmDisplayFormatFromDepth(16, 1)), 5);
    EXPECT_EQ(qmDisplayFormatFromDepth(8, 1)->redMask, 0u);
    EXPECT_FALSE(qmDisplayFormatFromDepth(4, 4)) << "planar devices have no format";
}

} // namespace
