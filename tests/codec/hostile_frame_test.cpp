// Frames that do not fit their data, or claim a layout they do not have, are refused whole:
// the target and the drawable's state stay as they were.
#include "codec_test_util.h"
#include "qmCodecCall.h"

#include <gtest/gtest.h>

#include <memory>

using namespace codec_test;

namespace {

struct Fixture {
    qmIFCCC codec;
    qmFieldInfo target{4, 10, 2, 24, 16}; // 6 x 4 blocks, header 8
    Fixture() {
        codec.setWorkerLimit(2);
        qmSendDrawableMessage(codec, qmDrawableCreated, target);
    }
    std::vector<uint8_t> expand(const std::vector<uint8_t>& frame, uint64_t size) {
        std::vector<uint8_t> image(24 * 16 * 4, 0xCD);
        expandFrame(codec, target, frame.data(), size, image);
        return image;
    }
};

const std::vector<uint8_t> untouched(24 * 16 * 4, 0xCD);

std::vector<uint8_t> frameWith(std::initializer_list<uint8_t> header, size_t blocks) {
    std::vector<uint8_t> f(header);
    f.resize(f.size() + blocks * 6, 0x77);
    return f;
}

TEST(HostileFrames, AreRefusedWithTheTargetUntouched) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        uint64_t size; // bytes the caller says it holds
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"shorter than the mode word", {1, 0, 0}, 3},
        {"unknown mode", {2, 0, 0, 0}, 4},
        {"mode 0 without its bitmap", {0, 0, 0, 0, 0x80}, 5},
        {"bitmap claims one block too many", frameWith({0, 0, 0, 0, 0xC0, 0, 0, 0}, 1), 8 + 6},
        {"last block cut short", frameWith({0, 0, 0, 0, 0x80, 0, 0, 0}, 1), 8 + 5},
        {"every block claimed, none sent", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, 8},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_EQ(f.expand(c.frame, c.size), untouched) << c.what;
    }
}

TEST(HostileFrames, EveryTruncationOfAValidFrameIsRefused) {
    qmIFCCC compressor;
    qmFieldInfo source(4, 10, 2, 24, 16);
    qmSendDrawableMessage(compressor, qmDrawableCreated, source);
    auto pixels = randomImage(24 * 16 * 4, 11);
    std::vector<uint8_t> frame;
    const size_t n = compressFrame(compressor, source, pixels, frame);
    ASSERT_EQ(n, 8u + 24 * 6);
    for (size_t len = 0; len < n; ++len) {
        Fixture f;
        std::vector<uint8_t> cut(frame.begin(), frame.begin() + long(len));
        ASSERT_EQ(f.expand(cut, len), untouched) << len;
    }
    Fixture f;
    EXPECT_NE(f.expand(frame, n), untouched);
}

TEST(HostileFrames, PaddingBitsAfterTheLastBlockAreIgnored) {
    // 10 x 6 image: 6 blocks; the two low bits of the bitmap byte follow the last block.
    qmIFCCC codec;
    qmFieldInfo target(1, 10, 2, 10, 6);
    qmSendDrawableMessage(codec, qmDrawableCreated, target);
    std::vector<uint8_t> frame{0, 0xAA, 0xBB, 0xCC, 0x07, 0x55, 0x66, 0x77};
    frame.insert(frame.end(), {0x00, 0x00, 0xCB, 0x26, 0x00, 0x00});
    std::vector<uint8_t> image(10 * 6 * 4, 0xCD);
    expandFrame(codec, target, frame.data(), frame.size(), image);
    uint32_t word;
    std::memcpy(&word, &image[(5 * 10 + 9) * 4], 4);
    EXPECT_EQ(word, 0x00C86430u);
    std::memcpy(&word, &image[0], 4);
    EXPECT_EQ(word, 0u);
}

TEST(HostileFrames, RefusalKeepsTheDrawableState) {
    Fixture f;
    std::vector<uint8_t> good = frameWith({0, 0, 0, 0, 0x80, 0, 0, 0}, 1);
    good[8] = 0x00, good[9] = 0x00, good[10] = 0xCB, good[11] = 0x26, good[12] = good[13] = 0;
    auto first = f.expand(good, good.size());
    // A refused frame that claims other blocks must not disturb the change map or image.
    std::vector<uint8_t> bad = frameWith({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, 2);
    EXPECT_EQ(f.expand(bad, bad.size()), untouched);
    std::vector<uint8_t> same{1, 0, 0, 0};
    EXPECT_EQ(f.expand(same, 4), first);
}

TEST(HostileFrames, MissingSizeOrMismatchedDescriptionIsRefused) {
    Fixture f;
    std::vector<uint8_t> frame{1, 0, 0, 0};
    std::vector<uint8_t> image(24 * 16 * 4, 0xCD);
    // No size tag: the codec cannot know how much it may read.
    qmFieldInfo src(4, 5, 2, 24, 16);
    qmImageLayout layout(0, true);
    qmQueryContainer in, out;
    qmAddImage(in, src, frame.data(), layout);
    qmAddImage(out, f.target, image.data(), layout);
    f.codec.expand(in, out);
    EXPECT_EQ(image, untouched);
    // A target larger than the drawable's image would make the copy run past the kept image.
    qmFieldInfo taller(4, 10, 2, 24, 20);
    std::vector<uint8_t> big(24 * 20 * 4, 0xCD);
    expandFrame(f.codec, taller, frame.data(), frame.size(), big);
    EXPECT_EQ(big, std::vector<uint8_t>(24 * 20 * 4, 0xCD));
    // A 16-bit target for a drawable made with a 32-bit description.
    qmFieldInfo narrow(4, 9, 11, 24, 16);
    expandFrame(f.codec, narrow, frame.data(), frame.size(), image);
    EXPECT_EQ(image, untouched);
    // A target buffer the caller says is too small.
    out.addSize(qmTagDataSize, 100);
    in.addSize(qmTagDataSize, 4);
    f.codec.expand(in, out);
    EXPECT_EQ(image, untouched);
}

// Every codec refuses each truncation of a valid frame, and a frame whose bitmap claims more
// blocks than it carries, leaving the target as it was.
TEST(HostileFrames, EveryCodecRefusesFramesThatDoNotFit) {
    struct Codec {
        const char* name;
        std::unique_ptr<qmIFCCCBase> (*make)();
        uint32_t targetFormat;
    };
    const Codec codecs[] = {
        {"8:1", []() -> std::unique_ptr<qmIFCCCBase> { return std::make_unique<qmIFCCC>(); }, 10},
        {"4:1", []() -> std::unique_ptr<qmIFCCCBase> { return std::make_unique<qmIFICC>(); }, 10},
        {"lossless", []() -> std::unique_ptr<qmIFCCCBase> { return std::make_unique<qmIFLLC>(); }, 5},
        {"32:1", []() -> std::unique_ptr<qmIFCCCBase> { return std::make_unique<qmIFSCCC>(); }, 10},
        {"16:1", []() -> std::unique_ptr<qmIFCCCBase> { return std::make_unique<qmIFSICC>(); }, 10},
    };
    const uint16_t w = 19, h = 11;
    const std::vector<uint8_t> blank(size_t(w) * h * 4, 0xCD);
    for (const Codec& c : codecs) {
        auto compressor = c.make();
        qmFieldInfo source(4, 10, 2, w, h), target(4, c.targetFormat, 2, w, h);
        qmSendDrawableMessage(*compressor, qmDrawableCreated, source);
        std::vector<uint8_t> frame;
        const size_t n = compressFrame(*compressor, source, randomImage(size_t(w) * h * 4, 12), frame);
        ASSERT_GT(n, 8u) << c.name;
        frame.resize(n);
        auto expand = [&](const std::vector<uint8_t>& data) {
            auto expander = c.make();
            expander->setWorkerLimit(2);
            qmSendDrawableMessage(*expander, qmDrawableCreated, target);
            std::vector<uint8_t> image = blank;
            expandFrame(*expander, target, data.data(), data.size(), image);
            return image;
        };
        for (size_t len = 0; len < n; ++len)
            ASSERT_EQ(expand(std::vector<uint8_t>(frame.begin(), frame.begin() + long(len))), blank) << c.name << " " << len;
        EXPECT_NE(expand(frame), blank) << c.name;
        // A delta frame of one block whose bitmap then claims every block.
        auto pixels = randomImage(size_t(w) * h * 4, 12);
        pixels[0] ^= 0x40;
        std::vector<uint8_t> delta;
        const size_t d = compressFrame(*compressor, source, pixels, delta);
        ASSERT_GT(d, 4u) << c.name;
        std::vector<uint8_t> greedy(delta.begin(), delta.begin() + long(d));
        for (size_t i = 4; i < 6; ++i) greedy[i] = 0xFF;
        EXPECT_EQ(expand(greedy), blank) << c.name;
    }
}

} // namespace
