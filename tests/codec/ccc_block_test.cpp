// The 8:1 block format: golden blocks, the mean split, partial blocks and target layouts.
#include "qmCodecs.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Block = std::array<uint8_t, 6>;

template <class P>
std::vector<uint8_t> uniformPixels(uint8_t r, uint8_t g, uint8_t b, size_t count = 16) {
    std::vector<uint8_t> v(count * P::size, 0x5A); // non-colour bytes must not matter
    for (size_t i = 0; i < count; ++i) {
        v[i * P::size + P::r] = r;
        v[i * P::size + P::g] = g;
        v[i * P::size + P::b] = b;
    }
    return v;
}

template <class P>
Block compressWhole(const std::vector<uint8_t>& pixels) {
    Block out{};
    ccc::compressANYRGB4x4<P>(pixels.data(), 4 * P::size, out.data());
    return out;
}

template <class P>
void expectUniformGolden() {
    const Block expected{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    EXPECT_EQ(compressWhole<P>(uniformPixels<P>(200, 100, 50)), expected);
}

TEST(CccCompress, UniformBlockIsGoldenInEveryLayout) {
    expectUniformGolden<PixelRGB>();
    expectUniformGolden<PixelBGR>();
    expectUniformGolden<PixelRGBA>();
    expectUniformGolden<PixelARGB>();
    expectUniformGolden<PixelABGR>();
    expectUniformGolden<PixelBGRA>();
}

TEST(CccCompress, OneWhitePixelSetsItsMaskBit) {
    auto pixels = uniformPixels<PixelBGRA>(0, 0, 0);
    const size_t i = 2 * 4 + 3; // row 2, column 3
    pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
    const Block expected{0x08, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(compressWhole<PixelBGRA>(pixels), expected);
}

TEST(CccCompress, PixelsEqualToTheMeanJoinTheDarkGroup) {
    // Luminances 0 and 2 alternating: mean 1, the 2s are bright.
    auto pixels = uniformPixels<PixelRGB>(0, 0, 0);
    for (size_t i = 1; i < 16; i += 2) pixels[i * 3 + 1] = 1; // green 1: luminance 2
    Block out = compressWhole<PixelRGB>(pixels);
    EXPECT_EQ((out[0] << 8) | out[1], 0xAAAA);
    // Luminances 1 and 2, eight each: mean 24 / 16 = 1, the 1s stay dark.
    pixels = uniformPixels<PixelRGB>(1, 0, 0);
    for (size_t i = 8; i < 16; ++i) {
        pixels[i * 3 + 0] = 0;
        pixels[i * 3 + 1] = 1;
    }
    out = compressWhole<PixelRGB>(pixels);
    EXPECT_EQ((out[0] << 8) | out[1], 0xFF00);
}

TEST(CccCompress, ReciprocalsGiveTheFlooredMean) {
    for (uint32_t n = 1; n <= 16; ++n)
        for (uint32_t sum = 0; sum <= 255 * n; ++sum)
            ASSERT_EQ(uint32_t(float(sum) * recips[n]), sum / n) << sum << "/" << n;
    EXPECT_EQ(recips[0], 0.0f);
}

// A plain version of the block rule with divisions and branches, to check the single-pass one.
template <class P>
Block referenceCompress(const uint8_t* src, size_t stride) {
    uint32_t lum[16], sum = 0;
    const uint8_t* px[16];
    for (int i = 0; i < 16; ++i) {
        px[i] = src + (i / 4) * stride + (i % 4) * P::size;
        lum[i] = px[i][P::r] + 2 * px[i][P::g] + px[i][P::b];
        sum += lum[i];
    }
    uint32_t mean = sum / 16, mask = 0, n[2] = {0, 0}, r[2] = {0, 0}, g[2] = {0, 0}, b[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        int k = lum[i] > mean ? 1 : 0;
        if (k) mask |= 1u << i;
        ++n[k];
        r[k] += px[i][P::r];
        g[k] += px[i][P::g];
        b[k] += px[i][P::b];
    }
    uint16_t c[2];
    for (int k = 0; k < 2; ++k) {
        if (n[k] == 0) {
            c[k] = 0;
            continue;
        }
        uint32_t R = r[k] / n[k], G = g[k] / n[k], B = b[k] / n[k];
        c[k] = uint16_t(((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3));
    }
    return {uint8_t(mask >> 8), uint8_t(mask), uint8_t(c[0] >> 8), uint8_t(c[0]), uint8_t(c[1] >> 8), uint8_t(c[1])};
}

template <class P>
void checkAgainstReference(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(8 * 8 * P::size);
    for (int round = 0; round < 2000; ++round) {
        // Mix noise with few distinct values so that ties with the mean are common.
        const bool coarse = round % 2;
        for (auto& v : image) v = coarse ? uint8_t((rng() % 3) * 2) : uint8_t(rng());
        const size_t stride = 8 * P::size;
        Block got{};
        ccc::compressANYRGB4x4<P>(image.data() + P::size, stride, got.data());
        const Block expected = referenceCompress<P>(image.data() + P::size, stride);
        ASSERT_EQ(got, expected) << round;
        if constexpr (P::size == 4) {
            ccc::compressANYRGB4x4Fast<P>(image.data() + P::size, stride, got.data());
            ASSERT_EQ(got, expected) << "vector version, round " << round;
        }
        // Partial blocks: the scratch block repeats the last row and column.
        const uint32_t rows = 1 + rng() % 4, cols = 1 + rng() % 4;
        std::vector<uint8_t> scratch(16 * P::size);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(&scratch[(y * 4 + x) * P::size],
                            &image[std::min(y, rows - 1) * stride + std::min(x, cols - 1) * P::size], P::size);
        ccc::compressANYRGBRxC<P>(image.data(), rows, cols, stride, got.data());
        ASSERT_EQ(got, referenceCompress<P>(scratch.data(), 4 * P::size)) << rows << "x" << cols;
        if constexpr (P::size == 4) {
            ccc::compressANYRGBRxCFast<P>(image.data(), rows, cols, stride, got.data());
            ASSERT_EQ(got, referenceCompress<P>(scratch.data(), 4 * P::size)) << "vector " << rows << "x" << cols;
        }
    }
}

TEST(CccCompress, MatchesAPlainImplementation) {
    checkAgainstReference<PixelRGB>(1);
    checkAgainstReference<PixelBGR>(2);
    checkAgainstReference<PixelRGBA>(3);
    checkAgainstReference<PixelARGB>(4);
    checkAgainstReference<PixelABGR>(5);
    checkAgainstReference<PixelBGRA>(6);
}

TEST(CccCompress, OnePixelPartialBlockReplicates) {
    auto pixels = uniformPixels<PixelBGRA>(200, 100, 50, 1);
    Block out{};
    ccc::compressANYRGBRxC<PixelBGRA>(pixels.data(), 1, 1, 4, out.data());
    const Block expected{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    EXPECT_EQ(out, expected);
}

ImageFormat formatTo(uint32_t format, uint32_t type) {
    ImageFormat f;
    EXPECT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, format, type, &f));
    ImageFormatingFunctions::fillColourTables(&f);
    return f;
}

TEST(CccExpand, VectorVersionMatchesThePortableOne) {
    std::mt19937 rng(8);
    const uint32_t formats[][2] = {{5, 2}, {7, 3}, {9, 12}, {10, 2}};
    for (auto& ft : formats) {
        const ImageFormat f = formatTo(ft[0], ft[1]);
        for (int round = 0; round < 500; ++round) {
            Block block;
            for (auto& b : block) b = uint8_t(rng());
            std::vector<uint8_t> a(6 * 4 * 4, 0x33), b(a);
            ccc::expandANY4x4<uint32_t>(block.data(), a.data() + 4, 24, f);
            ccc::expandANY4x4Fast32(block.data(), b.data() + 4, 24, f);
            ASSERT_EQ(a, b) << ft[0] << "/" << ft[1];
        }
    }
}

TEST(CccExpand, UniformBlockToBgra) {
    const Block block{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    std::vector<uint32_t> out(16, 0xDEADBEEF);
    ccc::expandANY4x4<uint32_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 16, formatTo(10, 2));
    for (uint32_t w : out) EXPECT_EQ(w, 0x00C86430u);
}

TEST(CccExpand, MaskSelectsColourPerPixelInRowOrder) {
    const Block block{0x08, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    // Target 6 pixels wide: the expander must use the stride and leave the rest alone.
    std::vector<uint32_t> out(6 * 4, 0x11111111);
    ccc::expandANY4x4<uint32_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 6 * 4, formatTo(5, 2));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            uint32_t expected = c >= 4 ? 0x11111111u : (r == 2 && c == 3) ? 0x00F8FCF8u : 0u;
            EXPECT_EQ(out[r * 6 + c], expected) << r << "," << c;
        }
}

TEST(CccExpand, ThreeColumnPartialSkipsTheFourthMaskBit) {
    // Mask bits 3, 7, 11, 15 set: they belong to the unwritten column.
    const Block block{0x88, 0x88, 0x00, 0x00, 0xFF, 0xFF};
    std::vector<uint32_t> out(16, 0x11111111);
    ccc::expandANYRxC<uint32_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 3, 3, 16, formatTo(10, 2));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[r * 4 + c], r < 3 && c < 3 ? 0u : 0x11111111u) << r << "," << c;
}

TEST(CccExpand, SixteenBitTargets) {
    const Block block{0x00, 0x01, 0xCB, 0x26, 0x07, 0xE0}; // pixel 0 colour 1 (pure green)
    std::vector<uint16_t> out(16);
    ccc::expandANY4x4<uint16_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 8, formatTo(4, 14));
    EXPECT_EQ(out[0], 0x07E0);
    EXPECT_EQ(out[1], 0xCB26); // 5-6-5 words come back exactly
    ccc::expandANY4x4<uint16_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 8, formatTo(7, 11));
    EXPECT_EQ(out[0], 0x03E0); // green keeps its top 5 bits and does not reach red
    // 0xCB26: red 25, green 25 (top 5 bits: 12), blue 6.
    EXPECT_EQ(out[1], (25 << 10) | (12 << 5) | 6);
    ccc::expandANY4x4<uint16_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 8, formatTo(8, 14));
    EXPECT_EQ(out[1], (6 << 11) | (25 << 5) | 25); // BGR 5-6-5 swaps red and blue
}

TEST(CccExpand, TwentyFourBitTargetsGetBytesInTheirOrder) {
    const Block block{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    std::vector<uint8_t> out(48);
    ccc::expandANY4x4<uint24_t>(block.data(), out.data(), 12, formatTo(4, 2));
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 48);
    EXPECT_EQ(out[45], 200);
    ccc::expandANY4x4<uint24_t>(block.data(), out.data(), 12, formatTo(8, 3));
    EXPECT_EQ(out[0], 48);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 200);
}

TEST(CccExpand, PackedRgbaAndOtherWordLayouts) {
    const Block block{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    uint8_t out[64];
    struct Case {
        uint32_t format, type;
        uint8_t bytes[4];
    };
    const Case cases[] = {{5, 2, {200, 100, 48, 0}}, {5, 12, {200, 100, 48, 0}}, {7, 3, {0, 200, 100, 48}},
                          {9, 2, {0, 48, 100, 200}},  {10, 12, {48, 100, 200, 0}}};
    for (const Case& c : cases) {
        ccc::expandANY4x4<uint32_t>(block.data(), out, 16, formatTo(c.format, c.type));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[60 + k], c.bytes[k]) << c.format << "/" << c.type;
    }
}

} // namespace
