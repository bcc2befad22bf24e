// The 4:1 interpolated colour-cell block format: a 4 x 4 block becomes a 32-bit index word
// (two bits per pixel, pixel 0 in the lowest bits) and four 5-6-5 colours, each big-endian
// (12 bytes). The luminance range is cut into four equal intervals; each pixel takes the mean
// colour of its interval. Pure per-block functions; the portable ones are the reference.
#pragma once
#include "qmCCCFast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace icc {

inline constexpr uint32_t blockBytes = 12;

// Sixteen colours, in block order; for the scaled codecs these are the cells of an 8 x 8 block.
struct Colours {
    uint32_t r[16], g[16], b[16];
};

inline void putBlock(uint8_t* out, uint32_t index, const uint16_t colour[4]) {
    out[0] = uint8_t(index >> 24);
    out[1] = uint8_t(index >> 16);
    out[2] = uint8_t(index >> 8);
    out[3] = uint8_t(index);
    for (int k = 0; k < 4; ++k) {
        out[4 + 2 * k] = uint8_t(colour[k] >> 8);
        out[5 + 2 * k] = uint8_t(colour[k]);
    }
}

// The interval rule on the colours whose bit is set in `real` (all 16 for a whole block).
// Colours that are not real take no part in the range or the sums and keep index 0.
inline void encode(const Colours& c, uint32_t real, uint8_t* out) {
    uint32_t lum[16];
    uint32_t lo = ~0u, hi = 0;
    for (unsigned i = 0; i < 16; ++i) {
        lum[i] = c.r[i] + 2 * c.g[i] + c.b[i];
        if (!(real >> i & 1)) continue;
        lo = std::min(lo, lum[i]);
        hi = std::max(hi, lum[i]);
    }
    if (lo > hi) lo = hi = 0; // no real colour: every index 0, every colour 0
    const uint32_t step = (hi - lo) / 4;
    const uint32_t t1 = lo + step, t2 = lo + 2 * step, t3 = lo + 3 * step;
    uint64_t acc[4] = {0, 0, 0, 0};
    uint32_t index = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(real >> i & 1)) continue;
        // A luminance equal to a threshold stays in the lower interval.
        const uint32_t k = uint32_t(lum[i] > t1) + uint32_t(lum[i] > t2) + uint32_t(lum[i] > t3);
        index |= k << (2 * i);
        acc[k] += uint64_t(c.r[i]) | uint64_t(c.g[i]) << 16 | uint64_t(c.b[i]) << 32 | uint64_t(1) << 48;
    }
    const uint16_t colour[4] = {ccc::meanColour(acc[0]), ccc::meanColour(acc[1]), ccc::meanColour(acc[2]),
                                ccc::meanColour(acc[3])};
    putBlock(out, index, colour);
}

template <class P>
inline void compressANYRGB4x4(const uint8_t* src, size_t stride, uint8_t* out) {
    Colours c;
    for (unsigned i = 0; i < 16; ++i) {
        const uint8_t* p = src + (i / 4) * stride + (i % 4) * P::size;
        c.r[i] = p[P::r];
        c.g[i] = p[P::g];
        c.b[i] = p[P::b];
    }
    encode(c, 0xFFFF, out);
}

// A block cut by the image edge: the missing pixels are black pixels of the block (they pull
// the minimum to 0 and join interval 0), unlike the 8:1 codec, which repeats the edge.
template <class P>
inline void compressANYRGBRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    Colours c{};
    for (uint32_t r = 0; r < rows && r < 4; ++r)
        for (uint32_t col = 0; col < cols && col < 4; ++col) {
            const uint8_t* p = src + r * stride + col * P::size;
            c.r[r * 4 + col] = p[P::r];
            c.g[r * 4 + col] = p[P::g];
            c.b[r * 4 + col] = p[P::b];
        }
    encode(c, 0xFFFF, out);
}

struct BlockHeader {
    uint32_t index;
    uint32_t v[4];
};
inline BlockHeader readBlock(const uint8_t* block, const ImageFormat& f) {
    BlockHeader h;
    h.index = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    for (int k = 0; k < 4; ++k) h.v[k] = ccc::targetValue(uint32_t(block[4 + 2 * k]) << 8 | block[5 + 2 * k], f);
    return h;
}

template <class W>
inline void expandANYRxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                         const ImageFormat& f) {
    constexpr unsigned bytes = TargetBytes<W>::value;
    const BlockHeader h = readBlock(block, f);
    for (unsigned r = 0; r < rows && r < 4; ++r, dst += stride)
        for (unsigned c = 0; c < cols && c < 4; ++c) ccc::putPixel<W>(dst + c * bytes, h.v[(h.index >> (2 * (r * 4 + c))) & 3]);
}

template <class W>
inline void expandANY4x4(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    expandANYRxC<W>(block, dst, 4, 4, stride, f);
}

// ---- vector versions for 4-byte sources and 32-bit targets -----------------------------------

using ccc::v4i;
using ccc::v4u;

inline v4u splat(uint32_t v) { return v4u{v, v, v, v}; }

// The interval rule on sixteen colours in four rows of channel lanes, all real.
inline void encodeLanes(const v4u r[4], const v4u g[4], const v4u b[4], uint8_t* out) {
    v4u lum[4];
    v4u lo = splat(~0u), hi = splat(0);
    for (int row = 0; row < 4; ++row) {
        lum[row] = r[row] + 2 * g[row] + b[row];
        lo = lum[row] < lo ? lum[row] : lo;
        hi = lum[row] > hi ? lum[row] : hi;
    }
    const uint32_t lmin = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    const uint32_t lmax = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
    const uint32_t step = (lmax - lmin) / 4;
    // Luminances are at most 1020, so signed lane compares are exact.
    const v4i t1 = (v4i)splat(lmin + step), t2 = (v4i)splat(lmin + 2 * step), t3 = (v4i)splat(lmin + 3 * step);
    const v4u shift = {0, 2, 4, 6};
    v4u indexBits = splat(0);
    v4u sr[4], sg[4], sb[4], count[4];
    for (int k = 0; k < 4; ++k) sr[k] = sg[k] = sb[k] = count[k] = splat(0);
    for (int row = 0; row < 4; ++row) {
        const v4i l = (v4i)lum[row];
        // Compares give -1 per true lane: the index is minus their sum.
        const v4u k = (v4u)(-((l > t1) + (l > t2) + (l > t3)));
        indexBits |= k << (shift + 8 * row);
        for (uint32_t group = 0; group < 4; ++group) {
            const v4u in = (v4u)(k == group);
            sr[group] += r[row] & in;
            sg[group] += g[row] & in;
            sb[group] += b[row] & in;
            count[group] -= in;
        }
    }
    uint16_t colour[4];
    for (int group = 0; group < 4; ++group)
        colour[group] = ccc::meanColour(uint64_t(ccc::sum4(sr[group])) | uint64_t(ccc::sum4(sg[group])) << 16 |
                                        uint64_t(ccc::sum4(sb[group])) << 32 |
                                        uint64_t(ccc::sum4(count[group])) << 48);
    putBlock(out, ccc::sum4(indexBits), colour);
}

template <class P>
inline void compressANYRGB4x4Fast(const uint8_t* src, size_t stride, uint8_t* out) {
    static_assert(P::size == 4);
    v4u r[4], g[4], b[4];
    for (int row = 0; row < 4; ++row) {
        const v4u px = ccc::load4(src + row * stride);
        r[row] = (px >> (8 * P::r)) & 0xFF;
        g[row] = (px >> (8 * P::g)) & 0xFF;
        b[row] = (px >> (8 * P::b)) & 0xFF;
    }
    encodeLanes(r, g, b, out);
}

// The four target words come from the format's byte tables; each row is four selects.
inline void expandANY4x4Fast32(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    const uint32_t index = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    const uint32_t v[4] = {f.high[block[4]] | f.low[block[5]], f.high[block[6]] | f.low[block[7]],
                           f.high[block[8]] | f.low[block[9]], f.high[block[10]] | f.low[block[11]]};
    for (int row = 0; row < 4; ++row, dst += stride) {
        const uint32_t bits = index >> (8 * row);
        const v4u px = {v[bits & 3], v[(bits >> 2) & 3], v[(bits >> 4) & 3], v[(bits >> 6) & 3]};
        std::memcpy(dst, &px, 16);
    }
}

} // namespace icc

// The registered tables pick the vector functions where they exist and the fast path is on.
template <class P>
class ICC_CompressFromANYRGB final : public CompressFunctions {
public:
    ICC_CompressFromANYRGB()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<4>>(icc::blockBytes), pickWhole(),
                            &icc::compressANYRGBRxC<P>) {}

private:
    static Whole pickWhole() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &icc::compressANYRGB4x4Fast<P>;
        return &icc::compressANYRGB4x4<P>;
    }
};

template <class W>
class ICC_ExpandToANY final : public ExpandFunctions {
public:
    ICC_ExpandToANY()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<4>>(icc::blockBytes), pickWhole(),
                          &icc::expandANYRxC<W>, pickRow()) {}

private:
    static Whole pickWhole() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &icc::expandANY4x4Fast32;
        return &icc::expandANY4x4<W>;
    }
    static Row pickRow() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &expandBlockRow<&icc::expandANY4x4Fast32>;
        return nullptr;
    }
};
