// The 8:1 colour-cell block format: a 4 x 4 block becomes a 16-bit selection mask and two
// 5-6-5 colours, each big-endian (6 bytes). Pure per-block functions.
#pragma once
#include "qmBlockFunctions.h"
#include "qmPixelTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// recips[n] = 1/n as a float (recips[0] = 0): truncating sum * recips[n] is sum / n rounded
// down for every sum of n 8-bit values, so the means need no division. Exported.
extern "C" const float recips[17];

namespace ccc {

inline constexpr uint32_t blockBytes = 6;

// Top 5, 6 and 5 bits of the group means; an empty group (count 0) gives 0 because
// recips[0] is 0. acc holds red, green, blue sums and the count in 16-bit lanes.
inline uint16_t meanColour(uint64_t acc) {
    const float rcp = recips[acc >> 48];
    const uint32_t r = uint32_t(float(acc & 0xFFFF) * rcp);
    const uint32_t g = uint32_t(float((acc >> 16) & 0xFFFF) * rcp);
    const uint32_t b = uint32_t(float((acc >> 32) & 0xFFFF) * rcp);
    return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

inline void putBlock(uint8_t* out, uint32_t mask, uint16_t c0, uint16_t c1) {
    out[0] = uint8_t(mask >> 8);
    out[1] = uint8_t(mask);
    out[2] = uint8_t(c0 >> 8);
    out[3] = uint8_t(c0);
    out[4] = uint8_t(c1 >> 8);
    out[5] = uint8_t(c1);
}

// One pass over the 16 pixels with no branch on the data: a pixel above the mean adds its
// packed channels to the bright accumulator through an all-ones mask; the dark group's sums
// are the total minus the bright ones.
template <class P>
inline void compressANYRGB4x4(const uint8_t* src, size_t stride, uint8_t* out) {
    const size_t rowBytes = stride;
    uint32_t lum[16];
    uint64_t packed[16];
    uint32_t sum = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const uint8_t* p = src + (i / 4) * rowBytes + (i % 4) * P::size;
        const uint32_t r = p[P::r], g = p[P::g], b = p[P::b];
        lum[i] = r + 2 * g + b;
        sum += lum[i];
        packed[i] = uint64_t(r) | uint64_t(g) << 16 | uint64_t(b) << 32 | uint64_t(1) << 48;
    }
    const uint32_t mean = sum / 16;
    uint32_t mask = 0;
    uint64_t total = 0, bright = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t bit = lum[i] > mean; // equal to the mean joins the darker group
        mask |= bit << i;
        total += packed[i];
        bright += packed[i] & (uint64_t(0) - bit);
    }
    putBlock(out, mask, meanColour(total - bright), meanColour(bright));
}

// A block cut by the image edge: the last row and column repeat into a full scratch block of
// the source's own layout, then it is compressed as a whole block.
template <class P>
inline void compressANYRGBRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    uint8_t scratch[16 * P::size] = {};
    const size_t rowBytes = stride;
    for (uint32_t r = 0; r < 4; ++r) {
        const uint8_t* row = src + (r < rows ? r : rows - 1) * rowBytes;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint8_t* p = row + (c < cols ? c : cols - 1) * P::size;
            uint8_t* q = scratch + (r * 4 + c) * P::size;
            q[P::r] = p[P::r];
            q[P::g] = p[P::g];
            q[P::b] = p[P::b];
        }
    }
    compressANYRGB4x4<P>(scratch, 4 * P::size, out);
}

// A 5-6-5 colour placed in the target's channels; bits outside the channels stay 0.
inline uint32_t targetValue(uint32_t colour, const ImageFormat& f) {
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t s = f.srcShift[c], d = f.dstShift[c];
        const uint64_t channel = s < 32 ? (colour & f.srcMask[c]) >> s : 0;
        v |= d < 32 ? uint32_t(channel << d) : 0;
    }
    return v;
}

template <class W>
inline void putPixel(uint8_t* p, uint32_t v) {
    if constexpr (sizeof(W) == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (sizeof(W) == 3) {
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
    } else {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    }
}

struct BlockHeader {
    uint32_t mask, v0, v1;
};
inline BlockHeader readBlock(const uint8_t* block, const ImageFormat& f) {
    return {uint32_t(block[0]) << 8 | block[1], targetValue(uint32_t(block[2]) << 8 | block[3], f),
            targetValue(uint32_t(block[4]) << 8 | block[5], f)};
}

template <class W>
inline void expandANY4x4(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    constexpr unsigned bytes = TargetBytes<W>::value;
    const BlockHeader h = readBlock(block, f);
    const uint32_t diff = h.v0 ^ h.v1;
    for (unsigned r = 0; r < 4; ++r, dst += stride) {
        for (unsigned c = 0; c < 4; ++c) {
            const uint32_t bit = (h.mask >> (r * 4 + c)) & 1;
            putPixel<W>(dst + c * bytes, h.v0 ^ (diff & (0u - bit)));
        }
    }
}

template <class W>
inline void expandANYRxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                         const ImageFormat& f) {
    constexpr unsigned bytes = TargetBytes<W>::value;
    const BlockHeader h = readBlock(block, f);
    for (unsigned r = 0; r < rows && r < 4; ++r, dst += stride) {
        for (unsigned c = 0; c < cols && c < 4; ++c) {
            const uint32_t bit = (h.mask >> (r * 4 + c)) & 1;
            putPixel<W>(dst + c * bytes, bit ? h.v1 : h.v0);
        }
    }
}

} // namespace ccc

