// The frame engine: band split, frame layout, delta sequences, flip, drawable messages and
// refusal of frames that do not fit their data.
#include "codec_test_util.h"
#include "qmCompressThreads.h"
#include "qmLoadableTypeImpl.h"
#include "qmThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace codec_test;

namespace {

TEST(BandSplit, WorkedCases) {
    struct Case {
        uint32_t height, block, maxWorkers, workers, bandRows, lastRows;
    };
    const Case cases[] = {
        {100, 4, 4, 4, 28, 16}, // 28, 28, 28, 16
        {20, 4, 4, 3, 8, 4},    // 8, 8, 8, -4 would run past the image: 8, 8, 4
        {3, 4, 4, 1, 3, 3},     // lower than one block row: one band of all rows
        {7, 8, 2, 1, 7, 7},
        {7, 4, 1, 1, 4, 7},     // one worker takes the rest
        {1080, 4, 2, 2, 540, 540},
        {1080, 4, 1, 1, 1080, 1080},
        {8, 4, 0, 1, 8, 8},     // no processor count: one worker
        {6, 4, 4, 1, 4, 6},
    };
    for (const Case& c : cases) {
        BandSplit s = splitBands(c.height, c.block, c.maxWorkers);
        EXPECT_EQ(s.workers, c.workers) << c.height;
        EXPECT_EQ(s.bandRows, c.bandRows) << c.height;
        EXPECT_EQ(s.rowsOf(s.workers - 1, c.height), c.lastRows) << c.height;
    }
}

TEST(BandSplit, BandsCoverTheImageExactly) {
    for (uint32_t block : {4u, 8u})
        for (uint32_t t = 1; t <= 8; ++t)
            for (uint32_t h = 1; h <= 300; ++h) {
                BandSplit s = splitBands(h, block, t);
                ASSERT_GE(s.workers, 1u);
                ASSERT_LE(s.workers, t);
                uint32_t total = 0;
                for (uint32_t i = 0; i < s.workers; ++i) {
                    uint32_t rows = s.rowsOf(i, h);
                    ASSERT_GT(rows, 0u) << h << " " << t;
                    ASSERT_LE(rows, h);
                    if (i + 1 < s.workers) {
                        ASSERT_EQ(rows % block, 0u);
                    }
                    total += rows;
                }
                ASSERT_EQ(total, h) << h << " " << t;
            }
}

// One drawable on a compressing and an expanding instance.
struct Pair {
    qmIFCCC compressor, expander;
    qmFieldInfo source, target;
    Pair(uint16_t w, uint16_t h, uint32_t srcFormat = 10, uint32_t dstFormat = 10, uint32_t dstType = 2,
         unsigned workers = 2)
        : source(7, srcFormat, 2, w, h), target(7, dstFormat, dstType, w, h) {
        compressor.setWorkerLimit(workers);
        expander.setWorkerLimit(workers);
        qmSendDrawableMessage(compressor, qmDrawableCreated, source);
        qmSendDrawableMessage(expander, qmDrawableCreated, target);
    }
    size_t targetBytes() const { return size_t(target.width) * target.height * pixelSize(target.format, target.type); }
    std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& pixels, std::vector<uint8_t>* frame = nullptr,
                                   bool flip = false) {
        std::vector<uint8_t> out;
        size_t n = compressFrame(compressor, source, pixels, out);
        EXPECT_GT(n, 0u);
        std::vector<uint8_t> image(targetBytes(), 0xCD);
        expandFrame(expander, target, out.data(), n, image, flip);
        if (frame) frame->assign(out.begin(), out.begin() + long(n));
        return image;
    }
};

TEST(Frame, TenBySixWithOnlyTheLastBlockChanged) {
    Pair p(10, 6);
    std::vector<uint8_t> pixels(10 * 6 * 4, 0);
    pixels[(5 * 10 + 9) * 4 + 1] = 99; // bottom right pixel: block 5 of 6
    std::vector<uint8_t> frame;
    p.roundTrip(pixels, &frame);
    ASSERT_EQ(frame.size(), 8u + 6u);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[4], 0x04);
    // The 2 x 2 partial block repeats its last row and column: the changed pixel fills rows and
    // columns 1..3 of the scratch block (mask 0xEEE0), green 99 keeps its top 6 bits.
    const std::vector<uint8_t> block{0xEE, 0xE0, 0x00, 0x00, 0x03, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 8, frame.end()), block);
}

TEST(Frame, SixtyFourSquareHasA36ByteHeader) {
    Pair p(64, 64);
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    pixels[0] = 1; // first block only
    std::vector<uint8_t> frame;
    p.roundTrip(pixels, &frame);
    ASSERT_EQ(frame.size(), 36u + 6u);
    EXPECT_EQ(frame[4], 0x80);
    for (size_t i = 5; i < 36; ++i) EXPECT_EQ(frame[i], 0) << i;
}

TEST(Frame, IdenticalFramesGiveTheFourByteFrameAndAFullTarget) {
    Pair p(37, 23);
    auto pixels = randomImage(37 * 23 * 4, 5);
    auto first = p.roundTrip(pixels);
    std::vector<uint8_t> frame;
    auto second = p.roundTrip(pixels, &frame);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(second, first); // rewritten from the kept image, not left as the 0xCD fill
}

TEST(Frame, BlackFirstFrameIsUnchanged) {
    Pair p(16, 16);
    std::vector<uint8_t> frame;
    auto image = p.roundTrip(std::vector<uint8_t>(16 * 16 * 4, 0), &frame);
    EXPECT_EQ(frame.size(), 4u);
    EXPECT_EQ(image, std::vector<uint8_t>(16 * 16 * 4, 0));
}

// The decoded image of a block depends only on its current pixels, so a delta sequence must
// expand to exactly what a fresh pair of instances makes of the same image alone.
void deltaSequence(uint16_t w, uint16_t h, uint32_t srcFormat, uint32_t dstFormat, uint32_t dstType,
                   unsigned workers) {
    Pair p(w, h, srcFormat, dstFormat, dstType, workers);
    const size_t bpp = pixelSize(srcFormat, 2);
    auto pixels = randomImage(size_t(w) * h * bpp, w * 131 + h);
    std::mt19937 rng(w + h * 7 + workers);
    for (int k = 0; k < 6; ++k) {
        if (k > 0) {
            // Change a few rectangles and single bytes.
            for (int r = 0; r < 3; ++r) {
                uint32_t x0 = rng() % w, y0 = rng() % h, x1 = std::min<uint32_t>(w, x0 + 1 + rng() % 9),
                         y1 = std::min<uint32_t>(h, y0 + 1 + rng() % 9);
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x) pixels[(y * w + x) * bpp + rng() % bpp] ^= uint8_t(1 + rng() % 255);
            }
        }
        std::vector<uint8_t> frame;
        auto delta = p.roundTrip(pixels, &frame);
        Pair fresh(w, h, srcFormat, dstFormat, dstType, 1);
        auto whole = fresh.roundTrip(pixels);
        ASSERT_EQ(delta, whole) << w << "x" << h << " frame " << k << " workers " << workers;
        if (k > 0) {
            EXPECT_LT(frame.size(), size_t(w) * h * bpp / 8 + 64);
        }
    }
}

TEST(Frame, DeltaSequencesMatchWholeFrames) {
    struct Case {
        uint16_t w, h;
        uint32_t src, dst, type;
    };
    const Case cases[] = {{64, 48, 10, 10, 2}, {37, 23, 5, 9, 3}, {10, 6, 4, 8, 2}, {33, 3, 8, 4, 14},
                          {5, 100, 7, 7, 11}, {20, 20, 9, 5, 12}, {1, 1, 10, 10, 2}, {121, 20, 4, 10, 2}};
    for (const Case& c : cases)
        for (unsigned workers : {1u, 2u, 3u, 4u}) deltaSequence(c.w, c.h, c.src, c.dst, c.type, workers);
}

// The portable block functions and the plain target copy must give the same frames and images
// as the vector functions and the cache-bypassing copy (a large image takes that copy).
TEST(Frame, PortableAndFastPathsAgree) {
    struct Case {
        uint16_t w, h;
        uint32_t src, dst, type;
    };
    const Case cases[] = {{37, 23, 10, 10, 2}, {1040, 1030, 5, 9, 3}, {64, 48, 7, 5, 12}};
    for (const Case& c : cases) {
        qmCodecSetFastPath(false);
        Pair portable(c.w, c.h, c.src, c.dst, c.type, 2);
        qmCodecSetFastPath(true);
        Pair fast(c.w, c.h, c.src, c.dst, c.type, 2);
        auto pixels = randomImage(size_t(c.w) * c.h * 4, c.w);
        for (int k = 0; k < 3; ++k) {
            for (size_t i = 0; i < pixels.size(); i += 4099) pixels[i] ^= 0x20;
            std::vector<uint8_t> fp, ff;
            auto a = portable.roundTrip(pixels, &fp, k == 2);
            auto b = fast.roundTrip(pixels, &ff, k == 2);
            ASSERT_EQ(fp, ff) << c.w << " frame " << k;
            ASSERT_EQ(a, b) << c.w << " image " << k;
        }
    }
}

// Each worker writes its blocks into its own region; after compaction the frame must not
// depend on how many workers made it.
TEST(Frame, FramesDoNotDependOnTheWorkerCount) {
    for (uint16_t h : {5, 20, 64, 101}) {
        Pair one(45, h, 10, 10, 2, 1), three(45, h, 10, 10, 2, 3), four(45, h, 10, 10, 2, 4);
        auto pixels = randomImage(size_t(45) * h * 4, h);
        std::mt19937 rng(h);
        for (int k = 0; k < 4; ++k) {
            for (int n = 0; n < 30; ++n) pixels[rng() % pixels.size()] ^= 0x11;
            std::vector<uint8_t> a, b, c;
            one.roundTrip(pixels, &a);
            three.roundTrip(pixels, &b);
            four.roundTrip(pixels, &c);
            ASSERT_EQ(a, b) << h << " frame " << k;
            ASSERT_EQ(a, c) << h << " frame " << k;
        }
    }
}

TEST(Frame, FlipMirrorsTheTarget) {
    for (uint16_t h : {1, 3, 4, 7, 20, 33, 100})
        for (unsigned workers : {1u, 2u, 4u}) {
            Pair straight(13, h, 10, 10, 2, workers), flipped(13, h, 10, 10, 2, workers);
            auto pixels = randomImage(size_t(13) * h * 4, h);
            auto a = straight.roundTrip(pixels);
            auto b = flipped.roundTrip(pixels, nullptr, true);
            const size_t row = 13 * 4;
            for (uint16_t y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(&a[y * row], &b[(h - 1 - y) * row], row)) << h << " " << workers << " " << y;
        }
}

TEST(Frame, ImagesLowerThanOneBlockRowAreExpanded) {
    for (uint16_t h : {1, 2, 3}) {
        Pair p(9, h, 10, 10, 2, 4);
        std::vector<uint8_t> pixels(9 * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 50;
            pixels[i + 1] = 100;
            pixels[i + 2] = 200;
        }
        auto image = p.roundTrip(pixels);
        for (size_t i = 0; i < image.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, &image[i], 4);
            ASSERT_EQ(word, 0x00C86430u) << h;
        }
    }
}

TEST(Frame, HeightTwentyWithFourWorkersStaysInTheImage) {
    Pair p(16, 20, 10, 10, 2, 4);
    auto pixels = randomImage(16 * 20 * 4, 20);
    auto image = p.roundTrip(pixels);
    Pair one(16, 20, 10, 10, 2, 1);
    EXPECT_EQ(image, one.roundTrip(pixels));
    EXPECT_EQ(p.expander.workerCount(), 3u);
}

TEST(Frame, PaddedSourceRows) {
    Pair padded(5, 9, 4, 4, 2, 2), tight(5, 9, 4, 4, 2, 2);
    auto pixels = randomImage(5 * 9 * 3, 3);
    std::vector<uint8_t> withPad(16 * 9, 0xAB);
    for (int y = 0; y < 9; ++y) std::memcpy(&withPad[y * 16], &pixels[y * 15], 15);
    std::vector<uint8_t> a, b;
    size_t na = compressFrame(padded.compressor, padded.source, withPad, a, 16);
    size_t nb = compressFrame(tight.compressor, tight.source, pixels, b);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), na));
}

TEST(Drawables, FramesWithoutAContextAreIgnored) {
    qmIFCCC codec;
    qmFieldInfo info(3, 10, 2, 8, 8);
    std::vector<uint8_t> pixels(8 * 8 * 4, 1), out;
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 0u);
    std::vector<uint8_t> frame{1, 0, 0, 0}, image(8 * 8 * 4, 0xCD);
    expandFrame(codec, info, frame.data(), frame.size(), image);
    EXPECT_EQ(image, std::vector<uint8_t>(8 * 8 * 4, 0xCD));
    // Destroying or changing an unknown drawable changes nothing; width 0 stores nothing.
    qmSendDrawableMessage(codec, qmDrawableDestroyed, info);
    qmSendDrawableMessage(codec, qmDrawableChanged, info);
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 0u);
    qmFieldInfo empty(3, 10, 2, 0, 8);
    qmSendDrawableMessage(codec, qmDrawableCreated, empty);
    expandFrame(codec, info, frame.data(), frame.size(), image);
    EXPECT_EQ(image, std::vector<uint8_t>(8 * 8 * 4, 0xCD));
    qmSendDrawableMessage(codec, 0x2003, info); // unknown kind
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 0u);
}

TEST(Drawables, ChangeResetsAndDestroyDrops) {
    qmIFCCC codec;
    codec.setWorkerLimit(1);
    qmFieldInfo info(3, 10, 2, 8, 8);
    qmSendDrawableMessage(codec, qmDrawableCreated, info);
    std::vector<uint8_t> pixels(8 * 8 * 4, 9), out;
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 8u + 4 * 6);
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 4u);
    qmSendDrawableMessage(codec, qmDrawableChanged, info); // back to the zeroed reference
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 8u + 4 * 6);
    qmFieldInfo bigger(3, 10, 2, 12, 8);
    qmSendDrawableMessage(codec, qmDrawableChanged, bigger);
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 0u); // the old size no longer fits
    std::vector<uint8_t> wide(12 * 8 * 4, 9);
    EXPECT_EQ(compressFrame(codec, bigger, wide, out), 8u + 6 * 6);
    qmFieldInfo zero(3, 10, 2, 0, 0);
    qmSendDrawableMessage(codec, qmDrawableChanged, zero); // failing rebuild removes the entry
    EXPECT_EQ(compressFrame(codec, bigger, wide, out), 0u);
    qmSendDrawableMessage(codec, qmDrawableCreated, info);
    qmSendDrawableMessage(codec, qmDrawableDestroyed, info);
    EXPECT_EQ(compressFrame(codec, info, pixels, out), 0u);
}

TEST(Interface, MaxCompressedSize) {
    qmIFCCC codec;
    qmParamContainer none;
    EXPECT_EQ(codec.getMaxCompressedSize(none), 0u);
    qmFieldInfo info(1, 10, 2, 64, 64);
    qmParamContainer params;
    params.add(qmTagSizeQuery, &info);
    EXPECT_EQ(codec.getMaxCompressedSize(params), 24576u + 36u);
    struct Impostor : qmFieldInfo {
        uint32_t tag() const override { return 0x1104; }
    } impostor;
    impostor.format = 10;
    impostor.type = 2;
    impostor.width = impostor.height = 64;
    qmParamContainer wrong;
    wrong.add(qmTagSizeQuery, static_cast<const qmFieldInfo*>(&impostor));
    EXPECT_EQ(codec.getMaxCompressedSize(wrong), 0u);
    qmFieldInfo unknown(1, 6, 2, 64, 64);
    qmParamContainer bad;
    bad.add(qmTagSizeQuery, &unknown);
    EXPECT_EQ(codec.getMaxCompressedSize(bad), 0u);
    // The codec side of the pair: sized through the expand spec.
    qmFieldInfo codecSide(1, 4, 14, 64, 64);
    qmParamContainer cs;
    cs.add(qmTagSizeQuery, &codecSide);
    EXPECT_EQ(codec.getMaxCompressedSize(cs), 24576u + 36u);
}

TEST(Interface, InfoRecordsAndInstances) {
    struct Case {
        const qmCompressor::Info& info;
        const char* description;
        uint32_t in, out, outTypes;
    };
    qmIFCCC ccc;
    qmIFICC icc;
    qmIFSICC sicc;
    qmIFSCCC sccc;
    qmIFLLC llc;
    const Case cases[] = {{ccc.getInfo(), "Delta Color Cell (max=8:1)", 0x7B0, 0x7B0, 0x580C},
                          {icc.getInfo(), "Delta Interpolated Color Cell (max=4:1)", 0x7B0, 0x7B0, 0x580C},
                          {sicc.getInfo(), "Delta Scaled Interpolated Color Cell (max=16:1)", 0x7B0, 0x7B0, 0x580C},
                          {sccc.getInfo(), "Delta Scaled Color Cell (max=32:1)", 0x7B0, 0x7B0, 0x580C},
                          {llc.getInfo(), "Delta Lossless (max=1:1)", 0x6A0, 0x3A0, 0x480C}};
    for (const Case& c : cases) {
        EXPECT_STREQ(c.info.description, c.description);
        EXPECT_EQ(c.info.capabilities, qmCapabilityFlipsOnExpand | qmCapabilityReserved);
        EXPECT_EQ(c.info.inputFormats, c.in);
        EXPECT_EQ(c.info.inputTypes, 0xCu);
        EXPECT_EQ(c.info.outputFormats, c.out);
        EXPECT_EQ(c.info.outputTypes, c.outTypes);
    }
    qmLoadableTypeImpl<qmIFCCC> type;
    std::unique_ptr<qmLoadable> a(type.create()), b(type.create());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    auto* ca = static_cast<qmIFCCC*>(a.get());
    auto* cb = static_cast<qmIFCCC*>(b.get());
    qmFieldInfo info(1, 10, 2, 8, 8);
    qmSendDrawableMessage(*ca, qmDrawableCreated, info);
    std::vector<uint8_t> pixels(8 * 8 * 4, 3), out;
    EXPECT_GT(compressFrame(*ca, info, pixels, out), 0u);
    EXPECT_EQ(compressFrame(*cb, info, pixels, out), 0u); // no shared drawable state
}

TEST(Interface, WorkersAreKeptWhileTheCountStays) {
    Pair p(32, 32, 10, 10, 2, 2);
    auto pixels = randomImage(32 * 32 * 4, 1);
    p.roundTrip(pixels);
    EXPECT_EQ(p.expander.workerCount(), 2u);
    p.expander.setWorkerLimit(4);
    pixels[0] ^= 1;
    p.roundTrip(pixels);
    EXPECT_EQ(p.expander.workerCount(), 4u);
}

TEST(WorkerCount, SettingsAndDefault) {
    unsetenv("QM_DECOMPRESS_THREADS");
    unsetenv("QM_COMPRESS_THREADS");
    setenv("QM_DECOMPRESS_THREADS", "-2", 1);
    qmResetMaxCompressThreads();
    EXPECT_EQ(qmGetMaxCompressThreads(qmExpanding), qmProcessorCount());
    setenv("QM_COMPRESS_THREADS", "3", 1);
    qmResetMaxCompressThreads();
    EXPECT_EQ(qmGetMaxCompressThreads(qmCompressing), 3u);
    EXPECT_EQ(qmGetMaxCompressThreads(qmExpanding), 3u); // the first call decided for both
    qmResetMaxCompressThreads();
    EXPECT_EQ(qmGetMaxCompressThreads(CompressState(7)), qmProcessorCount()); // reads no setting
    EXPECT_LE(qmProcessorCount(), 4u);
    qmResetMaxCompressThreads();
}

} // namespace
