// The format registry: pixel sizes, channel placement, lookups and their order.
#include "qmCodecs.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    uint32_t format, type, bytes;
};

TEST(PixelSize, FollowsChannelsAndType) {
    const SizeCase cases[] = {
        {4, 2, 3},  {4, 3, 3},  {5, 2, 4},  {10, 3, 4}, {1, 2, 1},  {3, 2, 2},   {6, 3, 1},   {4, 4, 6},
        {5, 5, 8},  {4, 6, 12}, {5, 8, 16}, {4, 9, 1},  {5, 9, 0},  {1, 9, 0},   {4, 10, 2},  {5, 11, 2},
        {3, 14, 0}, {4, 14, 2}, {5, 12, 4}, {4, 12, 0}, {7, 13, 4}, {0, 2, 0},   {11, 2, 0},  {4, 1, 0},
        {4, 15, 0}, {8, 14, 2}, {9, 11, 2}, {2, 14, 0}, {10, 12, 4}, {4, 13, 0},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(pixelSize(c.format, c.type), c.bytes) << c.format << "/" << c.type;
}

TEST(ImageFormat, BgraTargetFromCodecFormat) {
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 10, 2, &f));
    EXPECT_EQ(f.dstShift[0], 19u);
    EXPECT_EQ(f.dstShift[1], 10u);
    EXPECT_EQ(f.dstShift[2], 3u);
    EXPECT_EQ(f.dstMask[0], 0x00FF0000u);
    EXPECT_EQ(f.dstMask[1], 0x0000FF00u);
    EXPECT_EQ(f.dstMask[2], 0x000000FFu);
    EXPECT_EQ(f.srcShift[0], 11u);
    EXPECT_EQ(f.srcShift[1], 5u);
    EXPECT_EQ(f.srcShift[2], 0u);
    EXPECT_EQ(f.widthDiff[0], -3);
    EXPECT_EQ(f.widthDiff[1], -2);
    EXPECT_EQ(f.widthDiff[2], -3);
    EXPECT_EQ(f.srcBytes, 2u);
    EXPECT_EQ(f.dstBytes, 4u);
}

TEST(ImageFormat, ByteMasksBecomeLittleEndianWordMasks) {
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(5, 2, 7, 12, &f));
    EXPECT_EQ(f.srcMask[0], 0x000000FFu); // RGBA red is the first byte in memory
    EXPECT_EQ(f.srcMask[1], 0x0000FF00u);
    EXPECT_EQ(f.srcMask[2], 0x00FF0000u);
    EXPECT_EQ(f.dstMask[0], 0x0000FF00u); // ARGB red is the second byte
    EXPECT_EQ(f.dstMask[2], 0xFF000000u);
    // 10-bit channels are not byte masks and stay as written.
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 5, 13, &f));
    EXPECT_EQ(f.dstMask[0], 0xFFC00000u);
    EXPECT_EQ(f.dstShift[0], 22u + 5u);
}

TEST(ImageFormat, WiderSourceChannelIsCutToItsTopBits) {
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 7, 11, &f)); // 5-6-5 into 1-5-5-5
    EXPECT_EQ(f.widthDiff[1], 1);
    EXPECT_EQ(f.srcShift[1], 6u);
    EXPECT_EQ(f.dstShift[1], 5u);
    EXPECT_EQ(f.dstShift[0], 10u);
}

TEST(ImageFormat, UnknownPairsFail) {
    ImageFormat f{};
    f.srcBytes = 77;
    const uint32_t bad[][4] = {{4, 14, 4, 12}, {1, 2, 4, 14}, {3, 2, 4, 14}, {6, 3, 4, 14},
                               {4, 5, 4, 14},  {0, 0, 4, 14}, {4, 14, 11, 2}, {4, 14, 5, 9}};
    for (auto& b : bad) {
        EXPECT_FALSE(ImageFormatingFunctions::makeImageFormat(b[0], b[1], b[2], b[3], &f));
        EXPECT_EQ(f.srcBytes, 77u); // out record untouched
    }
}

// The portable block functions are registered when the fast path is off.
struct PortablePath {
    PortablePath() { qmCodecSetFastPath(false); }
    ~PortablePath() { qmCodecSetFastPath(true); }
};

TEST(Registry, CompressLookupsPickTheSourceLayout) {
    PortablePath portable;
    qmIFCCC codec;
    ImageFormatingFunctions::M_FormatCompressSpec spec{};
    ImageFormat f;
    ASSERT_TRUE(codec.formats().findCompressSpec(5, 2, 4, 14, &spec, &f));
    EXPECT_EQ(spec.compress->whole, &ccc::compressANYRGB4x4<PixelRGBA>);
    EXPECT_EQ(spec.diff->checkDiffAndCopy, (&checkDiffAndCopyGeneric<4, 4>));
    ASSERT_TRUE(codec.formats().findCompressSpec(4, 3, 4, 14, &spec, &f));
    EXPECT_EQ(spec.compress->whole, &ccc::compressANYRGB4x4<PixelRGB>);
    EXPECT_EQ(spec.diff->checkDiffAndCopy, (&checkDiffAndCopyGeneric<4, 3>));

    struct Case {
        uint32_t format;
        CompressFunctions::Whole whole;
    };
    const Case cases[] = {{8, &ccc::compressANYRGB4x4<PixelBGR>},
                          {9, &ccc::compressANYRGB4x4<PixelABGR>},
                          {7, &ccc::compressANYRGB4x4<PixelARGB>},
                          {10, &ccc::compressANYRGB4x4<PixelBGRA>}};
    for (const Case& c : cases) {
        ASSERT_TRUE(codec.formats().findCompressSpec(c.format, 3, 4, 14, &spec, &f));
        EXPECT_EQ(spec.compress->whole, c.whole) << c.format;
    }
}

TEST(Registry, ExpandLookups) {
    PortablePath portable;
    qmIFCCC codec;
    ImageFormatingFunctions::M_FormatExpandSpec spec{};
    ImageFormat f;
    ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, 10, 2, &spec, &f));
    EXPECT_EQ(spec.expand->whole, &ccc::expandANY4x4<uint32_t>);
    EXPECT_EQ(spec.filter, nullptr);
    EXPECT_EQ(f.dstShift[0], 19u);
    ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, 8, 3, &spec, &f));
    EXPECT_EQ(spec.expand->whole, &ccc::expandANY4x4<uint24_t>);
    ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, 9, 11, &spec, &f));
    EXPECT_EQ(spec.expand->whole, &ccc::expandANY4x4<uint16_t>);
    ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, 4, 14, &spec, &f));
    EXPECT_EQ(spec.expand->whole, &ccc::expandANY4x4<uint16_t>);
}

TEST(Registry, FastPathRegistersTheVectorFunctions) {
    qmIFCCC codec;
    ImageFormatingFunctions::M_FormatCompressSpec cspec{};
    ImageFormatingFunctions::M_FormatExpandSpec espec{};
    ImageFormat f;
    ASSERT_TRUE(codec.formats().findCompressSpec(10, 2, 4, 14, &cspec, &f));
    EXPECT_EQ(cspec.compress->whole, &ccc::compressANYRGB4x4Fast<PixelBGRA>);
    ASSERT_TRUE(codec.formats().findCompressSpec(8, 2, 4, 14, &cspec, &f));
    EXPECT_EQ(cspec.compress->whole, &ccc::compressANYRGB4x4<PixelBGR>); // 3-byte pixels: portable only
    ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, 10, 2, &espec, &f));
    EXPECT_EQ(espec.expand->whole, &ccc::expandANY4x4Fast32);
}

TEST(Registry, LookupsThatMustFail) {
    qmIFCCC codec;
    ImageFormatingFunctions::M_FormatExpandSpec espec{nullptr, nullptr};
    ImageFormatingFunctions::M_FormatCompressSpec cspec{nullptr, nullptr};
    ImageFormat f;
    EXPECT_FALSE(codec.formats().findExpandSpec(5, 2, 10, 2, &espec, &f)); // no spec from RGBA
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 14, 4, 12, &espec, &f)); // no RGB type-12 entry
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 14, 10, 11 | qmPixelTypeTarget, &espec, &f));
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 14, 10, 14, &espec, &f)); // BGRA has no 5-6-5
    EXPECT_FALSE(codec.formats().findCompressSpec(5, 12, 4, 14, &cspec, &f)); // packed input types
    EXPECT_FALSE(codec.formats().findCompressSpec(5, 2, 4, 2, &cspec, &f));
    EXPECT_FALSE(codec.formats().findCompressSpec(6, 2, 4, 14, &cspec, &f));
    EXPECT_EQ(espec.expand, nullptr);
    EXPECT_EQ(cspec.compress, nullptr);
    uint32_t format = 9, type = 9;
    codec.formats().getCodecFormat(&format, &type);
    EXPECT_EQ(format, 4u);
    EXPECT_EQ(type, 14u);
}

TEST(Registry, FewerBitsFirstThenInsertionOrder) {
    CCC_ExpandToANY<uint32_t> a, b, c;
    ImageFormatingFunctions r;
    r.addExpandSpec(1u << 4, 1u << 14, (1u << 5) | (1u << 10), 1u << 2, &a, nullptr); // 5 bits
    r.addExpandSpec(1u << 4, 1u << 14, 1u << 10, (1u << 2) | (1u << 3), &b, nullptr); // 5 bits, later
    r.addExpandSpec(1u << 4, 1u << 14, 1u << 10, 1u << 2, &c, nullptr);               // 4 bits
    ImageFormatingFunctions::M_FormatExpandSpec spec{};
    ImageFormat f;
    ASSERT_TRUE(r.findExpandSpec(4, 14, 10, 2, &spec, &f));
    EXPECT_EQ(spec.expand, &c);
    ASSERT_TRUE(r.findExpandSpec(4, 14, 10, 3, &spec, &f));
    EXPECT_EQ(spec.expand, &b);
    ASSERT_TRUE(r.findExpandSpec(4, 14, 5, 2, &spec, &f));
    EXPECT_EQ(spec.expand, &a);

    ImageFormatingFunctions equal; // equal totals: the first added wins
    equal.addExpandSpec(1u << 4, 1u << 14, (1u << 5) | (1u << 10), 1u << 2, &a, nullptr);
    equal.addExpandSpec(1u << 4, 1u << 14, 1u << 10, (1u << 2) | (1u << 3), &b, nullptr);
    ASSERT_TRUE(equal.findExpandSpec(4, 14, 10, 2, &spec, &f));
    EXPECT_EQ(spec.expand, &a);
}

TEST(BlockGeometry, SizesAndAlignment) {
    BlockFunctionsGeneric<4> g4(6);
    BlockFunctionsGeneric<8> g8(6);
    EXPECT_EQ(g4.calcDiffSize(64, 64), 36u);
    EXPECT_EQ(g4.calcDiffSize(4, 4), 8u);
    EXPECT_EQ(g8.calcDiffSize(8, 8), 8u);
    EXPECT_EQ(g4.calcDiffSize(10, 6), 8u);
    EXPECT_EQ(g4.calcSize(64, 64), 24576u);
    EXPECT_EQ(g4.Align(0), 0u);
    EXPECT_EQ(g4.Align(5), 8u);
    EXPECT_EQ(g8.Align(5), 8u);
    EXPECT_EQ(g8.Align(0), 0u);
    EXPECT_EQ(g4.getPixelsPerBlock(), 16u);
    EXPECT_EQ(g8.getPixelsPerBlock(), 64u);
    // The bound never wraps: a 65535 x 65535 image needs more than 2^32 bytes.
    EXPECT_EQ(g4.calcSize(65535, 65535), uint64_t(65536) * 65536 * 6);
}

} // namespace
