// The lossless codec: block layout, partial blocks in their slots, target layouts, the size
// bound, and what it does not offer.
#include "codec_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace codec_test;

namespace {

TEST(LlcBlock, RgbaBlockBecomes192BytesOfRgb) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
    std::vector<uint8_t> portable(192, 0xEE), fast(192, 0xEE);
    llc::compressConvert8x8<PixelRGBA>(px.data(), 32, portable.data());
    llc::compressConvert8x8Fast<PixelRGBA>(px.data(), 32, fast.data());
    EXPECT_EQ(portable, fast);
    for (size_t p = 0; p < 64; ++p)
        for (size_t c = 0; c < 3; ++c) ASSERT_EQ(portable[p * 3 + c], uint8_t(p * 4 + c)) << p; // alpha dropped
}

TEST(LlcBlock, EverySourceLayoutStoresRedGreenBlue) {
    std::mt19937 rng(4);
    std::vector<uint8_t> px(10 * 9 * 4);
    for (auto& b : px) b = uint8_t(rng());
    const uint8_t* src = px.data() + 40 + 4; // inside a wider image: stride 40 bytes
    auto check = [&](auto pixel, auto whole) {
        using P = decltype(pixel);
        std::vector<uint8_t> out(192, 0xEE);
        whole(src, 40, out.data());
        for (size_t r = 0; r < 8; ++r)
            for (size_t c = 0; c < 8; ++c) {
                const uint8_t* p = src + r * 40 + c * P::size;
                ASSERT_EQ(out[(r * 8 + c) * 3 + 0], p[P::r]);
                ASSERT_EQ(out[(r * 8 + c) * 3 + 1], p[P::g]);
                ASSERT_EQ(out[(r * 8 + c) * 3 + 2], p[P::b]);
            }
    };
    check(PixelRGBA{}, &llc::compressConvert8x8Fast<PixelRGBA>);
    check(PixelARGB{}, &llc::compressConvert8x8Fast<PixelARGB>);
    check(PixelABGR{}, &llc::compressConvert8x8Fast<PixelABGR>);
    check(PixelBGRA{}, &llc::compressConvert8x8Fast<PixelBGRA>);
    check(PixelBGRA{}, &llc::compressConvert8x8<PixelBGRA>);
    check(PixelBGR{}, &llc::compressConvert8x8<PixelBGR>);
    check(PixelRGB{}, &llc::compressCopy8x8);
}

TEST(LlcBlock, ThreeByFivePartialBlockFillsTheFirst45Bytes) {
    std::vector<uint8_t> px(5 * 3 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(100 + i);
    std::vector<uint8_t> slot(192, 0xEE);
    llc::compressConvertRxC<PixelBGRA>(px.data(), 3, 5, 20, slot.data());
    for (size_t p = 0; p < 15; ++p) {
        EXPECT_EQ(slot[p * 3 + 0], px[p * 4 + 2]);
        EXPECT_EQ(slot[p * 3 + 1], px[p * 4 + 1]);
        EXPECT_EQ(slot[p * 3 + 2], px[p * 4 + 0]);
    }
    for (size_t i = 45; i < 192; ++i) ASSERT_EQ(slot[i], 0xEE) << i;
    // And back: only the 3 x 5 pixels are written.
    ImageFormat f{};
    std::vector<uint8_t> target(8 * 8 * 4, 0x77);
    llc::expandConvertRxC<PixelRGBA>(slot.data(), target.data(), 3, 5, 32, f);
    for (size_t r = 0; r < 8; ++r)
        for (size_t c = 0; c < 8; ++c) {
            const uint8_t* q = &target[(r * 8 + c) * 4];
            if (r < 3 && c < 5) {
                EXPECT_EQ(q[0], slot[(r * 5 + c) * 3]);
                EXPECT_EQ(q[3], 0x77) << "the fourth byte is not written";
            } else {
                EXPECT_EQ(q[0], 0x77);
            }
        }
}

TEST(LlcBlock, VectorExpandKeepsTheFourthByteAndMatchesThePortableOne) {
    std::mt19937 rng(6);
    std::vector<uint8_t> block(192);
    for (int round = 0; round < 50; ++round) {
        for (auto& b : block) b = uint8_t(rng());
        std::vector<uint8_t> a(10 * 8 * 4), b;
        for (auto& v : a) v = uint8_t(rng());
        ImageFormat f{};
        auto run = [&](auto portable, auto fast) {
            b = a;
            std::vector<uint8_t> c = a;
            portable(block.data(), b.data() + 4, 40, f);
            fast(block.data(), c.data() + 4, 40, f);
            ASSERT_EQ(b, c);
        };
        run(&llc::expandConvert8x8<PixelRGBA>, &llc::expandConvert8x8Fast<PixelRGBA>);
        run(&llc::expandConvert8x8<PixelARGB>, &llc::expandConvert8x8Fast<PixelARGB>);
        run(&llc::expandConvert8x8<PixelABGR>, &llc::expandConvert8x8Fast<PixelABGR>);
    }
}

TEST(LlcBlock, SixteenBitTargetCutsEachChannel) {
    const uint8_t slot[3] = {255, 128, 7};
    ImageFormat f;
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 3, 4, 14, &f));
    uint16_t out = 0;
    llc::expandTo16RxC(slot, reinterpret_cast<uint8_t*>(&out), 1, 1, 2, f);
    EXPECT_EQ(out, 0xFC00);
    ASSERT_TRUE(ImageFormatingFunctions::makeImageFormat(4, 3, 7, 11, &f));
    llc::expandTo16RxC(slot, reinterpret_cast<uint8_t*>(&out), 1, 1, 2, f);
    EXPECT_EQ(out, (31 << 10) | (16 << 5) | 0);
}

TEST(LlcRegistry, TargetsAndSizes) {
    qmIFLLC codec;
    ImageFormatingFunctions::M_FormatExpandSpec spec;
    ImageFormat f;
    uint32_t format, type;
    codec.formats().getCodecFormat(&format, &type);
    EXPECT_EQ(format, 4u);
    EXPECT_EQ(type, 3u);
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 3, 10, 2, &spec, &f)) << "no BGRA target";
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 3, 4, 2, &spec, &f)) << "no 24-bit target";
    EXPECT_FALSE(codec.formats().findExpandSpec(4, 3, 8, 3, &spec, &f));
    for (uint32_t t : {5u, 7u, 9u}) {
        ASSERT_TRUE(codec.formats().findExpandSpec(4, 3, t, 2, &spec, &f)) << t;
        EXPECT_EQ(spec.filter, nullptr);
        EXPECT_EQ(spec.expand->geometry().bytesPerBlock(), 192u);
    }
    EXPECT_TRUE(codec.formats().findExpandSpec(4, 3, 4, 14, &spec, &f));
    EXPECT_TRUE(codec.formats().findExpandSpec(4, 3, 7, 11, &spec, &f));
    ImageFormatingFunctions::M_FormatCompressSpec cs;
    ASSERT_TRUE(codec.formats().findCompressSpec(10, 2, 4, 3, &cs, &f));
    EXPECT_EQ(cs.diff->geometry().bytesPerBlock(), 256u);
    EXPECT_EQ(cs.compress->geometry().bytesPerBlock(), 192u);
    ASSERT_TRUE(codec.formats().findCompressSpec(8, 3, 4, 3, &cs, &f));
    EXPECT_EQ(cs.diff->geometry().bytesPerBlock(), 192u);

    // The size bound comes from the difference function: 256 bytes a block for 4-byte sources.
    qmFieldInfo rgba(1, 5, 2, 64, 64), bgr(1, 8, 2, 64, 64);
    qmParamContainer a, b;
    a.add(qmTagSizeQuery, &rgba);
    b.add(qmTagSizeQuery, &bgr);
    EXPECT_EQ(codec.getMaxCompressedSize(a), 64u * 64 * 256 + 12);
    EXPECT_EQ(codec.getMaxCompressedSize(b), 64u * 64 * 192 + 12);
}

TEST(LlcFrames, BgraIsNoTargetAndIsLeftUntouched) {
    qmIFLLC compressor, expander;
    qmFieldInfo source(1, 10, 2, 16, 8), target(1, 10, 2, 16, 8);
    qmSendDrawableMessage(compressor, qmDrawableCreated, source);
    qmSendDrawableMessage(expander, qmDrawableCreated,
                          target); // BGRA is a source: the context exists
    auto pixels = randomImage(16 * 8 * 4, 2);
    std::vector<uint8_t> frame;
    const size_t n = compressFrame(compressor, source, pixels, frame);
    ASSERT_EQ(n, 8u + 2 * 192); // 2 blocks: a one-byte bitmap, header 8
    std::vector<uint8_t> image(16 * 8 * 4, 0xCD);
    expandFrame(expander, target, frame.data(), n, image);
    EXPECT_EQ(image, std::vector<uint8_t>(16 * 8 * 4, 0xCD));
}

TEST(LlcFrames, RgbaTargetKeepsZeroFourthBytes) {
    qmIFLLC compressor, expander;
    qmFieldInfo source(1, 10, 2, 13, 11), target(1, 5, 2, 13, 11);
    qmSendDrawableMessage(compressor, qmDrawableCreated, source);
    qmSendDrawableMessage(expander, qmDrawableCreated, target);
    auto pixels = randomImage(13 * 11 * 4, 8);
    std::vector<uint8_t> frame, image(13 * 11 * 4, 0xCD);
    const size_t n = compressFrame(compressor, source, pixels, frame);
    expandFrame(expander, target, frame.data(), n, image);
    for (size_t p = 0; p < 13 * 11; ++p) {
        ASSERT_EQ(image[p * 4 + 0], pixels[p * 4 + 2]) << p;
        ASSERT_EQ(image[p * 4 + 1], pixels[p * 4 + 1]) << p;
        ASSERT_EQ(image[p * 4 + 2], pixels[p * 4 + 0]) << p;
        ASSERT_EQ(image[p * 4 + 3], 0) << p;
    }
}

} // namespace
