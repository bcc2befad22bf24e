// The 4:1 block functions: worked values, edge cases, and agreement of the vector functions
// with the portable ones and of both with a plain implementation written from the rules.
#include "qmCodecs.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Block = std::array<uint8_t, 12>;

template <class P>
std::vector<uint8_t> pixelsOf(const std::vector<std::array<uint8_t, 3>>& rgb) {
    std::vector<uint8_t> out(rgb.size() * P::size, 0);
    for (size_t i = 0; i < rgb.size(); ++i) {
        out[i * P::size + P::r] = rgb[i][0];
        out[i * P::size + P::g] = rgb[i][1];
        out[i * P::size + P::b] = rgb[i][2];
    }
    return out;
}

// Straight from the rules, with divisions: four intervals of the luminance range.
Block plainCompress(const std::vector<std::array<uint8_t, 3>>& px) {
    int lum[16], lo = 100000, hi = -1;
    for (int i = 0; i < 16; ++i) {
        lum[i] = px[i][0] + 2 * px[i][1] + px[i][2];
        lo = std::min(lo, lum[i]);
        hi = std::max(hi, lum[i]);
    }
    const int step = (hi - lo) / 4;
    uint32_t index = 0, sum[4][3] = {}, n[4] = {};
    for (int i = 0; i < 16; ++i) {
        int k = 0;
        for (int t = 1; t <= 3; ++t) k += lum[i] > lo + t * step;
        index |= uint32_t(k) << (2 * i);
        for (int c = 0; c < 3; ++c) sum[k][c] += px[i][c];
        ++n[k];
    }
    Block b{};
    b[0] = uint8_t(index >> 24), b[1] = uint8_t(index >> 16), b[2] = uint8_t(index >> 8), b[3] = uint8_t(index);
    for (int k = 0; k < 4; ++k) {
        uint32_t colour = 0;
        if (n[k]) colour = ((sum[k][0] / n[k]) & 0xF8) << 8 | ((sum[k][1] / n[k]) & 0xFC) << 3 | (sum[k][2] / n[k]) >> 3;
        b[4 + 2 * k] = uint8_t(colour >> 8);
        b[5 + 2 * k] = uint8_t(colour);
    }
    return b;
}

template <class P>
Block compressBoth(const std::vector<std::array<uint8_t, 3>>& px) {
    const auto pixels = pixelsOf<P>(px);
    Block portable{}, fast{};
    icc::compressANYRGB4x4<P>(pixels.data(), 4 * P::size, portable.data());
    if constexpr (P::size == 4) {
        icc::compressANYRGB4x4Fast<P>(pixels.data(), 4 * P::size, fast.data());
        EXPECT_EQ(fast, portable) << "vector and portable differ";
    }
    return portable;
}

std::vector<std::array<uint8_t, 3>> grey(std::initializer_list<std::pair<int, uint8_t>> runs) {
    std::vector<std::array<uint8_t, 3>> px;
    for (auto [count, v] : runs)
        for (int i = 0; i < count; ++i) px.push_back({v, v, v});
    return px;
}

TEST(IccCompress, UniformBlock) {
    const std::vector<std::array<uint8_t, 3>> px(16, {200, 100, 50});
    const Block expected{0, 0, 0, 0, 0xCB, 0x26, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(compressBoth<PixelBGRA>(px), expected);
    EXPECT_EQ(compressBoth<PixelRGB>(px), expected);
}

TEST(IccCompress, FourLuminanceGroups) {
    // Luminances 0, 340, 680, 1020, four pixels each: step 255, thresholds 255, 510, 765.
    const auto px = grey({{4, 0}, {4, 85}, {4, 170}, {4, 255}});
    const Block b = compressBoth<PixelRGBA>(px);
    // Pixels 0-3 index 0, 4-7 index 1, 8-11 index 2, 12-15 index 3.
    const Block expected{0xFF, 0xAA, 0x55, 0x00, 0x00, 0x00, 0x52, 0xAA, 0xAD, 0x55, 0xFF, 0xFF};
    EXPECT_EQ(b, expected);
}

TEST(IccCompress, LuminanceEqualToTheMiddleThresholdStaysBelow) {
    // Lmin 0, Lmax 1020: t2 = 510 = luminance of grey 127.5 -> use (128, 127, 128): 128 + 254 + 128.
    std::vector<std::array<uint8_t, 3>> px = grey({{8, 0}, {7, 255}});
    px.insert(px.begin() + 8, {128, 127, 128});
    const Block b = compressBoth<PixelARGB>(px);
    const uint32_t index = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    EXPECT_EQ((index >> 16) & 3, 1u);
    EXPECT_EQ(index >> 30, 3u);
}

TEST(IccCompress, PartialWhiteBlockCountsMissingPixelsAsBlack) {
    const auto white = pixelsOf<PixelBGRA>(std::vector<std::array<uint8_t, 3>>(4, {255, 255, 255}));
    // Two rows of two white pixels in an image 2 pixels wide (stride 8 bytes).
    Block b{};
    icc::compressANYRGBRxC<PixelBGRA>(white.data(), 2, 2, 8, b.data());
    // Pixels 0, 1, 4, 5 index 3; colour 0 black (12 pixels), colour 3 white.
    const Block expected{0x00, 0x00, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(b, expected);
}

template <class P>
void checkAgainstPlain(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::array<uint8_t, 3>> px(16);
        const int spread = 1 + int(rng() % 256);
        const int base = int(rng() % 256);
        for (auto& p : px)
            for (auto& c : p) c = uint8_t(std::clamp(base + int(rng() % unsigned(spread)) - spread / 2, 0, 255));
        ASSERT_EQ(compressBoth<P>(px), plainCompress(px)) << round;
        // Partial: the missing pixels are black pixels of the block.
        const uint32_t rows = 1 + rng() % 4, cols = 1 + rng() % 4;
        auto pixels = pixelsOf<P>(px);
        Block got{};
        icc::compressANYRGBRxC<P>(pixels.data(), rows, cols, 4 * P::size, got.data());
        std::vector<std::array<uint8_t, 3>> padded(16, {0, 0, 0});
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) padded[r * 4 + c] = px[r * 4 + c];
        ASSERT_EQ(got, plainCompress(padded)) << rows << "x" << cols;
    }
}

TEST(IccCompress, MatchesAPlainImplementation) {
    checkAgainstPlain<PixelRGB>(1);
    checkAgainstPlain<PixelBGR>(2);
    checkAgainstPlain<PixelRGBA>(3);
    checkAgainstPlain<PixelARGB>(4);
    checkAgainstPlain<PixelABGR>(5);
    checkAgainstPlain<PixelBGRA>(6);
}

ImageFormat formatTo(uint32_t format, uint32_t type) {
    ImageFormat f;
    EXPECT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, format, type, &f));
    ImageFormatingFunctions::fillColourTables(&f);
    return f;
}

TEST(IccExpand, IndexBitsSelectTheColourPerPixel) {
    // Pixel i takes colour i % 4: index word 0xE4E4E4E4.
    const Block block{0xE4, 0xE4, 0xE4, 0xE4, 0x00, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F};
    const uint32_t expected[4] = {0x00000000, 0x00F80000, 0x0000FC00, 0x000000F8}; // BGRA words
    std::vector<uint32_t> a(6 * 4, 0x11111111), b(a);
    icc::expandANY4x4<uint32_t>(block.data(), reinterpret_cast<uint8_t*>(a.data()), 24, formatTo(10, 2));
    icc::expandANY4x4Fast32(block.data(), reinterpret_cast<uint8_t*>(b.data()), 24, formatTo(10, 2));
    EXPECT_EQ(a, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(a[r * 6 + c], c < 4 ? expected[c] : 0x11111111u) << r << "," << c;
}

TEST(IccExpand, VectorVersionMatchesThePortableOne) {
    std::mt19937 rng(8);
    const uint32_t formats[][2] = {{5, 2}, {7, 3}, {9, 12}, {10, 2}};
    for (auto& ft : formats) {
        const ImageFormat f = formatTo(ft[0], ft[1]);
        for (int round = 0; round < 300; ++round) {
            Block block;
            for (auto& v : block) v = uint8_t(rng());
            std::vector<uint8_t> a(6 * 4 * 4, 0x33), b(a);
            icc::expandANY4x4<uint32_t>(block.data(), a.data() + 4, 24, f);
            icc::expandANY4x4Fast32(block.data(), b.data() + 4, 24, f);
            ASSERT_EQ(a, b) << ft[0] << "/" << ft[1];
        }
    }
}

TEST(IccExpand, PartialSkipsTheIndexBitsOfUnwrittenColumns) {
    // Pixels of column 3 select colour 3 (white); columns 0-2 colour 0 (black).
    const Block block{0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::vector<uint16_t> out(16, 0x1111);
    icc::expandANYRxC<uint16_t>(block.data(), reinterpret_cast<uint8_t*>(out.data()), 2, 3, 8, formatTo(4, 14));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[r * 4 + c], r < 2 && c < 3 ? 0 : 0x1111) << r << "," << c;
    std::vector<uint8_t> rgb(48, 7);
    icc::expandANY4x4<uint24_t>(block.data(), rgb.data(), 12, formatTo(8, 3));
    EXPECT_EQ(rgb[9], 0xF8);
    EXPECT_EQ(rgb[10], 0xFC);
    EXPECT_EQ(rgb[0], 0);
}

TEST(IccRegistry, SixteenBitTargetsExceptArgb) {
    qmIFICC codec;
    ImageFormatingFunctions::M_FormatExpandSpec spec;
    ImageFormat f;
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 14, 7, 11, &spec, &f));
    EXPECT_TRUE(codec.formats().findExpandSpec(4, 14, 5, 11, &spec, &f));
    EXPECT_TRUE(codec.formats().findExpandSpec(4, 14, 4, 14, &spec, &f));
    EXPECT_TRUE(codec.formats().findExpandSpec(4, 14, 10, 12, &spec, &f));
    EXPECT_EQ(spec.filter, nullptr);
    EXPECT_EQ(spec.expand->geometry().bytesPerBlock(), 12u);
    ImageFormatingFunctions::M_FormatCompressSpec cs;
    ASSERT_TRUE(codec.formats().findCompressSpec(8, 3, 4, 14, &cs, &f));
    EXPECT_EQ(cs.compress->geometry().getBlockWidth(), 4u);
    EXPECT_EQ(f.srcBytes, 3u);
}

} // namespace
