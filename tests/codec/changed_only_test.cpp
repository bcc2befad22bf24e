// The opt-in changed-only expand: into a target that keeps the previous frame, every codec writes
// exactly the blocks a frame changes (and those its filter reaches), and the target ends up equal
// to a whole-image expand; without the tag the whole image is written as before.
#include "codec_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace codec_test;

namespace {

struct Codec {
    const char* name;
    std::function<std::unique_ptr<qmIFCCCBase>()> make;
};

const Codec kCodecs[] = {
    {"qmIFCCC", [] { return std::make_unique<qmIFCCC>(); }},
    {"qmIFICC", [] { return std::make_unique<qmIFICC>(); }},
    {"qmIFLLC", [] { return std::make_unique<qmIFLLC>(); }},
    {"qmIFSCCC", [] { return std::make_unique<qmIFSCCC>(); }},
    {"qmIFSICC", [] { return std::make_unique<qmIFSICC>(); }},
};

// Edges cut by partial blocks on the right and at the bottom.
constexpr uint16_t kWidth = 67, kHeight = 45;

void expandChangedOnly(qmCompressor& codec, const qmFieldInfo& target,
                       const std::vector<uint8_t>& frame, size_t size, std::vector<uint8_t>& image,
                       bool flip) {
    qmFieldInfo src(target.drawable, qmFormatRGBA, qmTypeByte, target.width, target.height);
    qmFieldInfo dst = target;
    dst.type |= qmPixelTypeTarget;
    qmImageLayout inLayout(0, true), outLayout(0, !flip);
    qmQueryContainer in, out;
    qmAddImage(in, src, frame.data(), inLayout, size);
    qmAddImage(out, dst, image.data(), outLayout, image.size());
    out.addSize(qmTagChangedOnly, 1);
    uint32_t status = 1;
    out.add(qmTagStatus, static_cast<const void*>(&status));
    codec.expand(in, out);
    EXPECT_EQ(status, 0u) << "the frame was refused";
}

// Paints a 3x3 spot of one colour with its top left corner at (x, y).
void paintSpot(std::vector<uint8_t>& image, int x, int y, uint32_t colour) {
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            for (int c = 0; c < 4; ++c)
                image[(size_t(y + dy) * kWidth + size_t(x + dx)) * 4 + size_t(c)] =
                    uint8_t(colour >> (8 * c));
}

TEST(ChangedOnlyExpand, WritesWhatChangedAndEndsEqualToAWholeExpand) {
    for (const Codec& c : kCodecs)
        for (bool flip : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (flip ? " flipped" : ""));
            auto compressor = c.make(), whole = c.make(), changedOnly = c.make();
            const qmFieldInfo source(1, qmFormatRGBA, qmTypeByte, kWidth, kHeight);
            const qmFieldInfo target(1, qmFormatRGBA, qmTypeByte, kWidth, kHeight);
            qmSendDrawableMessage(*compressor, qmDrawableCreated, source);
            qmSendDrawableMessage(*whole, qmDrawableCreated, target);
            qmSendDrawableMessage(*changedOnly, qmDrawableCreated, target);

            std::vector<uint8_t> picture = randomImage(size_t(kWidth) * kHeight * 4, 7);
            std::vector<uint8_t> frame;
            std::vector<uint8_t> wholeImage(picture.size()), kept(picture.size(), 0);
            // The sentinel sits in the bottom right pixel's row start: no spot below reaches it.
            const size_t sentinel = flip ? 0 : (size_t(kHeight) - 1) * kWidth * 4;
            auto step = [&](bool markUnchanged) {
                const size_t n = compressFrame(*compressor, source, picture, frame);
                ASSERT_GT(n, 0u);
                expandFrame(*whole, target, frame.data(), n, wholeImage, flip);
                if (markUnchanged) kept[sentinel] ^= 0xFF;
                expandChangedOnly(*changedOnly, target, frame, n, kept, flip);
                if (markUnchanged) {
                    EXPECT_NE(kept[sentinel], wholeImage[sentinel])
                        << "an unchanged block was written";
                    kept[sentinel] ^= 0xFF;
                }
                EXPECT_EQ(kept, wholeImage);
            };
            step(false); // the first frame changes every block
            paintSpot(picture, 20, 10, 0xFF00FF00);
            paintSpot(picture, 60, 40, 0xFFFF0000); // in the partial blocks of both edges
            step(true);
            step(true); // nothing changed
            paintSpot(picture, 1, 1, 0xFF0000FF);
            step(false);
        }
}

// Without the tag the module writes the whole image, whatever the target held.
TEST(ChangedOnlyExpand, WithoutTheTagTheWholeImageIsWritten) {
    auto compressor = std::make_unique<qmIFCCC>(), expander = std::make_unique<qmIFCCC>();
    const qmFieldInfo info(1, qmFormatRGBA, qmTypeByte, kWidth, kHeight);
    qmSendDrawableMessage(*compressor, qmDrawableCreated, info);
    qmSendDrawableMessage(*expander, qmDrawableCreated, info);
    const std::vector<uint8_t> picture = randomImage(size_t(kWidth) * kHeight * 4, 9);
    std::vector<uint8_t> frame, image(picture.size());
    for (int i = 0; i < 2; ++i) {
        const size_t n = compressFrame(*compressor, info, picture, frame);
        std::vector<uint8_t> before = image;
        if (i == 1) std::fill(image.begin(), image.end(), 0x5A); // the second frame changes nothing
        expandFrame(*expander, info, frame.data(), n, image);
        if (i == 1) {
            EXPECT_EQ(image, before) << "an unchanged frame still writes the whole kept image";
        }
    }
}

} // namespace
