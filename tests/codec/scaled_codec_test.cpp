// The 32:1 and 16:1 codecs: cell reduction and block layouts, sample positions, partial
// blocks, and the block filters with the frame engine's rule for which blocks are filtered,
// checked against a model of the decoded image written from the rules.
#include "codec_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

using namespace codec_test;

namespace {

template <class P>
std::vector<uint8_t> image(uint32_t w, uint32_t h, uint32_t (*rgbAt)(uint32_t x, uint32_t y)) {
    std::vector<uint8_t> out(size_t(w) * h * P::size, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t rgb = rgbAt(x, y);
            uint8_t* p = &out[(size_t(y) * w + x) * P::size];
            p[P::r] = uint8_t(rgb >> 16);
            p[P::g] = uint8_t(rgb >> 8);
            p[P::b] = uint8_t(rgb);
        }
    return out;
}

TEST(ScaledCompress, UniformBlockIsMaskZeroAndItsColour) {
    const auto px = image<PixelBGRA>(8, 8, [](uint32_t, uint32_t) { return 0xC86432u; });
    std::array<uint8_t, 6> portable{}, fast{};
    scaled::scccCompress8x8<PixelBGRA>(px.data(), 32, portable.data());
    scaled::scccCompress8x8Fast<PixelBGRA>(px.data(), 32, fast.data());
    const std::array<uint8_t, 6> expected{0x00, 0x00, 0xCB, 0x26, 0x00, 0x00};
    EXPECT_EQ(portable, expected);
    EXPECT_EQ(fast, expected);
}

TEST(ScaledCompress, LeftHalfBlackRightHalfWhite) {
    const auto px = image<PixelRGBA>(8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0u : 0xFFFFFFu; });
    std::array<uint8_t, 6> portable{}, fast{};
    scaled::scccCompress8x8<PixelRGBA>(px.data(), 32, portable.data());
    scaled::scccCompress8x8Fast<PixelRGBA>(px.data(), 32, fast.data());
    const std::array<uint8_t, 6> expected{0xCC, 0xCC, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(portable, expected);
    EXPECT_EQ(fast, expected);
    std::array<uint8_t, 12> sicc{};
    scaled::siccCompress8x8<PixelRGBA>(px.data(), 32, sicc.data());
    // Index 3 for the white cells (columns 2, 3 of every cell row): 0xF0 per cell row.
    const std::array<uint8_t, 12> expected16{0xF0, 0xF0, 0xF0, 0xF0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(sicc, expected16);
}

TEST(ScaledCompress, CellsAreTheMeanOfTheirFourPixelsRoundedDown) {
    // Cell 0 holds red 0, 1, 2, 4 (mean 1.75 -> 1); every other pixel is (8, 0, 0).
    auto px = image<PixelRGB>(8, 8, [](uint32_t, uint32_t) { return 0x080000u; });
    px[0] = 0, px[3] = 1, px[24] = 2, px[27] = 4;
    icc::Colours c;
    scaled::reduceCells<PixelRGB>(px.data(), 24, c);
    EXPECT_EQ(c.r[0], 1u);
    EXPECT_EQ(c.r[1], 8u);
}

TEST(ScaledCompress, PartialSixteenToOneBlockFiveColumnsWide) {
    // Five columns: cell columns 0 to 2 are real (their upper left pixel is inside), 3 is not.
    // The image is white with a black last column; the repeated column 4 fills column 5.
    const auto px = image<PixelBGRA>(5, 8, [](uint32_t x, uint32_t) { return x == 4 ? 0u : 0xFFFFFFu; });
    std::array<uint8_t, 12> out{};
    scaled::siccCompressRxC<PixelBGRA>(px.data(), 8, 5, 5 * 4, out.data());
    const uint32_t index = uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
    for (unsigned k = 0; k < 16; ++k) {
        const uint32_t bits = (index >> (2 * k)) & 3;
        if (k % 4 == 3) EXPECT_EQ(bits, 0u) << "cell " << k << " is not real";
        else if (k % 4 == 2) EXPECT_EQ(bits, 0u) << "cell " << k << " is black";
        else EXPECT_EQ(bits, 3u) << k;
    }
    // Only the real cells count: eight white cells and four black ones.
    const std::array<uint8_t, 8> colours{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), out.begin() + 4));

    // The expander writes the samples of cell columns 0 and 1 only.
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 10, 2, &f));
    std::vector<uint32_t> target(5 * 8, 0x11111111);
    scaled::expandRxC<uint32_t, &scaled::siccValues>(out.data(), reinterpret_cast<uint8_t*>(target.data()), 8, 5, 20, f);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const bool sample = y % 2 == 1 && (x == 1 || x == 3);
            EXPECT_EQ(target[y * 5 + x], sample ? 0x00F8FCF8u : 0x11111111u) << x << "," << y;
        }
}

TEST(ScaledCompress, VectorVersionsMatchThePortableOnes) {
    std::mt19937 rng(21);
    std::vector<uint8_t> px(10 * 9 * 4);
    for (int round = 0; round < 300; ++round) {
        const int spread = 1 + int(rng() % 256);
        for (auto& b : px) b = uint8_t(rng() % unsigned(spread));
        const uint8_t* src = px.data() + 10 * 4 + 4;
        std::array<uint8_t, 6> a{}, b{};
        std::array<uint8_t, 12> c{}, d{};
        scaled::scccCompress8x8<PixelARGB>(src, 40, a.data());
        scaled::scccCompress8x8Fast<PixelARGB>(src, 40, b.data());
        ASSERT_EQ(a, b) << round;
        scaled::siccCompress8x8<PixelABGR>(src, 40, c.data());
        scaled::siccCompress8x8Fast<PixelABGR>(src, 40, d.data());
        ASSERT_EQ(c, d) << round;
    }
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 9, 2, &f));
    ImageFormatingFunctions::fillColourTables(&f);
    for (int round = 0; round < 300; ++round) {
        std::array<uint8_t, 12> block;
        for (auto& v : block) v = uint8_t(rng());
        std::vector<uint8_t> a(10 * 8 * 4, 0x5A), b(a);
        scaled::expand8x8<uint32_t, &scaled::scccValues>(block.data(), a.data() + 4, 40, f);
        scaled::scccExpand8x8Fast32(block.data(), b.data() + 4, 40, f);
        ASSERT_EQ(a, b);
        scaled::expand8x8<uint32_t, &scaled::siccValues>(block.data(), a.data() + 4, 40, f);
        scaled::siccExpand8x8Fast32(block.data(), b.data() + 4, 40, f);
        ASSERT_EQ(a, b);
    }
}

// ---- filters ----

TEST(BlockFilter, WordAverageHasNoCarriesBetweenChannels) {
    ImageFormat f{};
    EXPECT_EQ(filter::AverageWords::avg(0x00F8FCF8, 0x00080408, f), 0x00808080u);
    EXPECT_EQ(filter::AverageWords::avg(0x00F8FCF8, 0x00F8FCF8, f), 0x00F8FCF8u);
    EXPECT_EQ(filter::AverageBytes::avg(0xFF01FF, 0x0101FE, f), 0x8001FEu);
    ImageFormat rgb565;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 14, 4, 14, &rgb565));
    // Green 63 and 0 average to 31; red 31 and 1 to 16; blue 1 and 0 to 0.
    EXPECT_EQ(filter::AverageChannels::avg(0xFFE1, 0x0800, rgb565), uint32_t(16 << 11 | 31 << 5 | 0));
}

// An 8-byte-aligned frame buffer of random samples (low channel bits zero, as the expanders
// leave them) filtered by the portable and the vector whole-block filters.
TEST(BlockFilter, VectorWordFilterMatchesThePortableOne) {
    std::mt19937 rng(5);
    const uint32_t w = 24, h = 24;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint32_t> a(w * h);
        for (auto& v : a) v = rng() & 0x00F8FCF8u;
        std::vector<uint32_t> b = a;
        const uint32_t bx = rng() % 3, by = rng() % 3, row = (rng() & 1) ? by * 8 : 0;
        uint8_t* pa = reinterpret_cast<uint8_t*>(&a[by * 8 * w + bx * 8]);
        uint8_t* pb = reinterpret_cast<uint8_t*>(&b[by * 8 * w + bx * 8]);
        ImageFormat f{};
        filter::filter8x8<uint32_t, filter::AverageWords>(pa, row, bx * 8, w * 4, f);
        filter::filterRGBA8x8Fast(pb, row, bx * 8, w * 4, f);
        ASSERT_EQ(a, b) << round;
    }
}

// The decoded image from the rules: every block's samples from its latest block data (cells
// wholly inside the image), then every block filtered in block order with the band starts of
// the worker split. Pixels are words of the target's channel layout.
struct Model {
    uint32_t w, h;
    BandSplit bands;
    std::vector<uint32_t> px;
    uint32_t (*avg)(uint32_t, uint32_t, const ImageFormat&);
    ImageFormat f;

    uint32_t at(int y, int x) const { return px[size_t(y) * w + size_t(x)]; }
    void set(int y, int x, uint32_t v) { px[size_t(y) * w + size_t(x)] = v; }

    void filterAll() {
        for (uint32_t by = 0; by * 8 < h; ++by)
            for (uint32_t bx = 0; bx * 8 < w; ++bx) filterBlock(int(by * 8), int(bx * 8));
    }
    void filterBlock(int y0, int x0) {
        const int rows = std::min(8, int(h) - y0), cols = std::min(8, int(w) - x0);
        const bool top = uint32_t(y0) % bands.bandRows == 0 && uint32_t(y0) / bands.bandRows < bands.workers;
        const bool left = x0 == 0;
        if ((top && rows == 1) || (left && cols == 1)) return;
        auto sample = [&](int r, int c) { return at(y0 + (r < 0 && top ? 1 : r), x0 + (c < 0 && left ? 1 : c)); };
        for (int r = 0; r + 1 < rows; r += 2)
            for (int c = 0; c + 1 < cols; c += 2) {
                const uint32_t s = sample(r + 1, c + 1);
                set(y0 + r, x0 + c + 1, avg(s, sample(r - 1, c + 1), f));
                set(y0 + r + 1, x0 + c, avg(s, sample(r + 1, c - 1), f));
                set(y0 + r, x0 + c, avg(s, sample(r - 1, c - 1), f));
            }
        if (cols % 2)
            for (int r = 0; r < rows / 2 * 2; ++r) set(y0 + r, x0 + cols - 1, at(y0 + r, x0 + cols - 2));
        if (rows % 2)
            for (int c = 0; c < cols; ++c) set(y0 + rows - 1, x0 + c, at(y0 + rows - 2, x0 + c));
    }
};

struct Target {
    uint32_t format, type;
};

// Reads a target pixel as a word in the model's terms.
uint32_t readPixel(const uint8_t* p, uint32_t bytes) {
    if (bytes == 4) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (bytes == 3) return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// A 5-6-5 colour placed in the target's channels, from the format record's masks.
uint32_t placed(uint32_t colour, const ImageFormat& f) {
    const uint32_t bits[3] = {5, 6, 5}, value[3] = {colour >> 11, (colour >> 5) & 63, colour & 31};
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t targetBits = uint32_t(__builtin_popcount(f.dstMask[c]));
        const uint32_t shift = uint32_t(__builtin_ctz(f.dstMask[c]));
        v |= targetBits >= bits[c] ? value[c] << (shift + targetBits - bits[c]) : (value[c] >> (bits[c] - targetBits)) << shift;
    }
    return v;
}

template <class Codec>
void checkAgainstModel(uint32_t blockBytes, bool interpolated) {
    const Target targets[] = {{10, 2}, {5, 12}, {7, 3}, {9, 2}, {4, 2}, {8, 3}, {4, 14}, {8, 14}, {5, 11}, {7, 11}};
    const uint32_t sizes[][2] = {{37, 29}, {16, 16}, {9, 17}, {8, 1}, {1, 8}, {17, 9}, {23, 25}, {2, 2}, {64, 24}};
    std::mt19937 rng(blockBytes);
    for (const Target& t : targets)
        for (auto& size : sizes)
            for (unsigned workers = 1; workers <= 3; ++workers) {
                const uint32_t w = size[0], h = size[1];
                Codec codec;
                codec.setWorkerLimit(workers);
                qmFieldInfo target(1, t.format, t.type, uint16_t(w), uint16_t(h));
                qmSendDrawableMessage(codec, qmDrawableCreated, target);
                ImageFormatingFunctions::M_FormatExpandSpec spec;
                ImageFormat f;
                ASSERT_TRUE(codec.formats().findExpandSpec(4, 14, t.format, t.type, &spec, &f));
                ASSERT_NE(spec.filter, nullptr);
                const uint32_t bytes = f.dstBytes;
                Model m{w, h, splitBands(h, 8, workers), std::vector<uint32_t>(size_t(w) * h, 0), nullptr, f};
                if (bytes == 4 && t.type != 11) m.avg = &filter::AverageWords::avg;
                else if (bytes == 3) m.avg = &filter::AverageBytes::avg;
                else m.avg = &filter::AverageChannels::avg;
                const uint32_t across = (w + 7) / 8, down = (h + 7) / 8, n = across * down;
                const uint32_t header = uint32_t((4 + (n + 7) / 8 + 3) / 4 * 4);
                std::vector<std::vector<uint8_t>> blocks(n, std::vector<uint8_t>(blockBytes, 0));
                std::vector<uint8_t> image(size_t(w) * h * bytes, 0xCD);
                for (int frame = 0; frame < 3; ++frame) {
                    std::vector<uint8_t> data(header, 0);
                    for (uint32_t j = 0; j < n; ++j) {
                        if (frame > 0 && rng() % 3) continue;
                        data[4 + j / 8] |= uint8_t(0x80 >> (j % 8));
                        for (auto& b : blocks[j]) b = uint8_t(rng());
                        data.insert(data.end(), blocks[j].begin(), blocks[j].end());
                    }
                    expandFrame(codec, target, data.data(), data.size(), image);
                    // Model: samples of the cells wholly inside the image, then the filter.
                    std::fill(m.px.begin(), m.px.end(), 0);
                    for (uint32_t j = 0; j < n; ++j) {
                        const uint8_t* b = blocks[j].data();
                        const uint32_t y0 = j / across * 8, x0 = j % across * 8;
                        for (uint32_t k = 0; k < 16; ++k) {
                            const uint32_t y = y0 + 2 * (k / 4) + 1, x = x0 + 2 * (k % 4) + 1;
                            if (y >= h || x >= w) continue;
                            uint32_t colour;
                            if (interpolated) {
                                const uint32_t index = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
                                const uint32_t c = (index >> (2 * k)) & 3;
                                colour = uint32_t(b[4 + 2 * c]) << 8 | b[5 + 2 * c];
                            } else {
                                const uint32_t mask = uint32_t(b[0]) << 8 | b[1];
                                colour = (mask >> k) & 1 ? uint32_t(b[4]) << 8 | b[5] : uint32_t(b[2]) << 8 | b[3];
                            }
                            m.set(int(y), int(x), placed(colour, f));
                        }
                    }
                    m.filterAll();
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x)
                            ASSERT_EQ(readPixel(&image[(size_t(y) * w + x) * bytes], bytes), m.at(int(y), int(x)))
                                << "target " << t.format << "/" << t.type << " size " << w << "x" << h << " workers "
                                << workers << " frame " << frame << " at " << x << "," << y;
                }
            }
}

TEST(ScaledFrames, DecodedImageFollowsTheSampleAndFilterRules32To1) {
    checkAgainstModel<qmIFSCCC>(6, false);
}
TEST(ScaledFrames, DecodedImageFollowsTheSampleAndFilterRules16To1) {
    checkAgainstModel<qmIFSICC>(12, true);
}

TEST(ScaledFrames, UniformImageDecodesToItsColourEverywhere) {
    for (int codec = 0; codec < 2; ++codec) {
        std::unique_ptr<qmIFCCCBase> c, e;
        if (codec == 0) c = std::make_unique<qmIFSCCC>(), e = std::make_unique<qmIFSCCC>();
        else c = std::make_unique<qmIFSICC>(), e = std::make_unique<qmIFSICC>();
        const uint16_t w = 29, h = 19;
        qmFieldInfo source(1, 10, 2, w, h), target(1, 10, 2, w, h);
        qmSendDrawableMessage(*c, qmDrawableCreated, source);
        qmSendDrawableMessage(*e, qmDrawableCreated, target);
        const auto px = image<PixelBGRA>(w, h, [](uint32_t, uint32_t) { return 0xC86432u; });
        std::vector<uint8_t> frame, out(size_t(w) * h * 4, 0xCD);
        const size_t n = compressFrame(*c, source, px, frame);
        expandFrame(*e, target, frame.data(), n, out);
        for (size_t i = 0; i < out.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, &out[i], 4);
            ASSERT_EQ(word, 0x00C86430u) << codec << " pixel " << i / 4;
        }
    }
}

TEST(ScaledFrames, FirstBlockRowOfEveryBandIsFilteredAsTheTop) {
    // A vertical gradient decodes differently at row 8 when a band starts there.
    const uint16_t w = 8, h = 16;
    const auto px = image<PixelBGRA>(w, h, [](uint32_t, uint32_t y) { return (y * 16u) << 8; });
    std::vector<uint8_t> images[2];
    for (unsigned workers = 1; workers <= 2; ++workers) {
        qmIFSCCC c, e;
        e.setWorkerLimit(workers);
        qmFieldInfo source(1, 10, 2, w, h), target(1, 10, 2, w, h);
        qmSendDrawableMessage(c, qmDrawableCreated, source);
        qmSendDrawableMessage(e, qmDrawableCreated, target);
        std::vector<uint8_t> frame;
        const size_t n = compressFrame(c, source, px, frame);
        images[workers - 1].assign(size_t(w) * h * 4, 0);
        expandFrame(e, target, frame.data(), n, images[workers - 1]);
    }
    const size_t row = size_t(w) * 4;
    EXPECT_TRUE(std::equal(images[0].begin(), images[0].begin() + 8 * row, images[1].begin()));
    EXPECT_FALSE(std::equal(images[0].begin() + 8 * row, images[0].begin() + 9 * row, images[1].begin() + 8 * row));
    // With two bands, row 8 copies the band's own first sample row (row 9).
    EXPECT_TRUE(std::equal(images[1].begin() + 8 * row, images[1].begin() + 9 * row, images[1].begin() + 9 * row));
}

TEST(ScaledRegistry, ThirtyTwoBitTargetsGetTheWordFilter) {
    qmIFSCCC sccc;
    qmIFSICC sicc;
    for (const qmIFCCCBase* codec : {static_cast<const qmIFCCCBase*>(&sccc), static_cast<const qmIFCCCBase*>(&sicc)}) {
        ImageFormatingFunctions::M_FormatExpandSpec spec;
        ImageFormat f;
        for (uint32_t format : {5u, 7u, 9u, 10u}) {
            ASSERT_TRUE(codec->formats().findExpandSpec(4, 14, format, 2, &spec, &f));
            EXPECT_EQ(spec.filter->whole == &filter::filterRGBA8x8Fast, true) << format;
        }
        ASSERT_TRUE(codec->formats().findExpandSpec(4, 14, 8, 3, &spec, &f));
        EXPECT_EQ(spec.filter->partial, (&filter::filterRxC<uint24_t, filter::AverageBytes>));
        ASSERT_TRUE(codec->formats().findExpandSpec(4, 14, 7, 11, &spec, &f));
        EXPECT_EQ(spec.filter->partial, (&filter::filterRxC<uint16_t, filter::AverageChannels>));
        EXPECT_FALSE(codec->formats().findExpandSpec(4, 14, 5, 14, &spec, &f));
        EXPECT_FALSE(codec->formats().findExpandSpec(4, 14, 4, 11, &spec, &f));
        ImageFormatingFunctions::M_FormatCompressSpec cs;
        ASSERT_TRUE(codec->formats().findCompressSpec(4, 2, 4, 14, &cs, &f));
        EXPECT_EQ(cs.compress->geometry().getBlockWidth(), 8u);
    }
}

} // namespace
