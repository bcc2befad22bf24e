// Helpers shared by the codec tests: parameter containers for one drawable, and images.
#pragma once
#include "qmCodecCall.h"
#include "qmCodecs.h"
#include "qmCompressor.h"

#include <cstdint>
#include <random>
#include <vector>

namespace codec_test {

// Compresses one image of the drawable described by `src` into `out` as it is sized.
inline size_t compressInto(qmCompressor& codec, const qmFieldInfo& src, const std::vector<uint8_t>& pixels,
                           std::vector<uint8_t>& out, int32_t stride = 0) {
    qmFieldInfo dst(src.drawable, 4, 14, src.width, src.height);
    qmImageLayout inLayout(stride, true), outLayout(0, true);
    qmQueryContainer in, o;
    qmAddImage(in, src, pixels.data(), inLayout);
    qmAddImage(o, dst, out.data(), outLayout, out.size());
    return codec.compress(in, o);
}

// Compresses one image of the drawable described by `src` into `out` (resized to the bound).
inline size_t compressFrame(qmCompressor& codec, const qmFieldInfo& src, const std::vector<uint8_t>& pixels,
                            std::vector<uint8_t>& out, int32_t stride = 0) {
    qmParamContainer sizeParams;
    sizeParams.add(qmTagSizeQuery, &src);
    out.assign(codec.getMaxCompressedSize(sizeParams), 0xEE);
    return compressInto(codec, src, pixels, out, stride);
}

// Expands a frame as the client does: input described as format 5, type 2, target with the
// top bit of its type set. `size` is the frame byte count given to the codec.
inline void expandFrame(qmCompressor& codec, const qmFieldInfo& target, const uint8_t* frame, uint64_t size,
                        std::vector<uint8_t>& image, bool flip = false) {
    qmFieldInfo src(target.drawable, 5, 2, target.width, target.height);
    qmFieldInfo dst = target;
    dst.type |= qmPixelTypeTarget;
    qmImageLayout inLayout(0, true), outLayout(0, !flip);
    qmQueryContainer in, o;
    qmAddImage(in, src, frame, inLayout, size);
    qmAddImage(o, dst, image.data(), outLayout);
    codec.expand(in, o);
}

inline std::vector<uint8_t> randomImage(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

} // namespace codec_test
