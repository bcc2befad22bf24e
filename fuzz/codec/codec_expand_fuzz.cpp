// Arbitrary bytes as compressed frames for the expand of every codec. The first four bytes
// pick the image size, the codec and its target layout, the orientation and the worker count;
// the rest is split into two frames expanded one after the other, so the second one meets a
// changed state (and, for the scaled codecs, filters that read neighbouring blocks).
#include "qmCodecCall.h"
#include "qmCodecs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Target {
    uint32_t format, type;
};
// A mix of 32-, 24- and 16-bit layouts; a codec that lacks one refuses it, which is exercised too.
constexpr Target targets[] = {{10, 2}, {5, 3}, {7, 12}, {9, 2}, {4, 2}, {8, 3}, {4, 14}, {7, 11}, {10, 11}, {5, 11}};
constexpr size_t targetCount = sizeof targets / sizeof targets[0];

std::unique_ptr<qmIFCCCBase> makeCodec(unsigned which) {
    switch (which % 5) {
    case 0: return std::make_unique<qmIFCCC>();
    case 1: return std::make_unique<qmIFICC>();
    case 2: return std::make_unique<qmIFLLC>();
    case 3: return std::make_unique<qmIFSCCC>();
    default: return std::make_unique<qmIFSICC>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint16_t width = uint16_t(1 + data[0] % 70), height = uint16_t(1 + data[1] % 70);
    const Target t = targets[(data[2] / 5) % targetCount];
    const bool flip = data[3] & 1;
    // The opt-in changed-only write into a target that keeps the last frame.
    const bool changedOnly = data[1] >= 128;
    const unsigned workers = 1 + (data[3] >> 1) % 4;
    // First frame length in units of 8 bytes, of 192 for the lossless codec's slots.
    const size_t split = size_t(data[3] >> 3) * (data[2] % 5 == 2 ? 192 : 8);
    auto codec = makeCodec(data[2]);
    data += 4;
    size -= 4;

    codec->setWorkerLimit(workers);
    qmFieldInfo source(1, 5, 2, width, height);
    qmFieldInfo target(1, t.format, t.type | qmPixelTypeTarget, width, height);
    qmSendDrawableMessage(*codec, qmDrawableCreated, target);
    const size_t bytes = size_t(width) * height * pixelSize(t.format, t.type);
    std::vector<uint8_t> image(bytes, 0xCD);
    qmImageLayout inLayout(0, true), outLayout(0, !flip);

    const size_t first = std::min(size, split);
    const std::pair<size_t, size_t> frames[] = {{0, first}, {first, size - first}};
    unsigned sum = 0;
    for (const auto& [offset, length] : frames) {
        // A copy of exactly the frame's bytes, so that any read past it is caught.
        std::vector<uint8_t> frame(data + offset, data + offset + length);
        qmQueryContainer in, out;
        qmAddImage(in, source, frame.data(), inLayout, frame.size());
        qmAddImage(out, target, image.data(), outLayout, image.size());
        if (changedOnly) out.addSize(qmTagChangedOnly, 1);
        codec->expand(in, out);
        for (uint8_t b : image) sum += b; // touch every output byte
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
