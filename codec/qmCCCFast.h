// Vector versions of the 8:1 block functions for 4-byte source pixels and 32-bit targets,
// written with the compiler's generic 16-byte vectors (SSE on x86-64, NEON elsewhere). They
// give the same bytes as the portable functions in qmCCC.h, which stay the reference; the
// fast path can be switched off (qmCodecSetFastPath) before a codec is created.
#pragma once
#include "qmCCC.h"

#include <cstring>

namespace ccc {

// g++ leaves the lane helpers out of line at -O3 and passes the lanes through memory; forcing
// them inline gives both compilers the same register-only kernel.
#define QM_LANES_INLINE __attribute__((always_inline)) inline

using v4u = uint32_t __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));

QM_LANES_INLINE v4u load4(const uint8_t* p) {
    v4u v;
    std::memcpy(&v, p, 16);
    return v;
}

QM_LANES_INLINE uint32_t sum4(v4u v) { return v[0] + v[1] + v[2] + v[3]; }

// {sum of r, sum of g, sum of b, 0}: three horizontal sums at once.
QM_LANES_INLINE v4u sumsRGB(v4u r, v4u g, v4u b) {
    const v4u zero = {0, 0, 0, 0};
    const v4u rg = __builtin_shufflevector(r, g, 0, 4, 1, 5) + __builtin_shufflevector(r, g, 2, 6, 3, 7);
    const v4u bz = __builtin_shufflevector(b, zero, 0, 4, 1, 5) + __builtin_shufflevector(b, zero, 2, 6, 3, 7);
    return __builtin_shufflevector(rg, bz, 0, 1, 4, 5) + __builtin_shufflevector(rg, bz, 2, 3, 6, 7);
}

// meanColour on channel sums in lanes: the same float products, truncated, in one vector.
QM_LANES_INLINE uint16_t meanColourLanes(v4u sums, uint32_t n) {
    using v4f = float __attribute__((vector_size(16)));
    const v4f means = __builtin_convertvector((v4i)sums, v4f) * recips[n];
    const v4i c = __builtin_convertvector(means, v4i);
    return uint16_t(((uint32_t(c[0]) & 0xF8) << 8) | ((uint32_t(c[1]) & 0xFC) << 3) | (uint32_t(c[2]) >> 3));
}

// The 8:1 selection on sixteen colours given as four rows of channel lanes (pixels of a 4 x 4
// block, or the cells of an 8 x 8 one): luminance, the bright test and the per-group sums,
// all lane-parallel; only the final sums are horizontal.
QM_LANES_INLINE void encodeLanes(const v4u r[4], const v4u g[4], const v4u b[4], uint8_t* out) {
    v4u lum[4];
    v4u lumSum = {0, 0, 0, 0};
    for (int row = 0; row < 4; ++row) {
        lum[row] = r[row] + 2 * g[row] + b[row];
        lumSum += lum[row];
    }
    const uint32_t mean = sum4(lumSum) >> 4;
    const v4u bitValue = {1, 2, 4, 8};
    v4u maskBits = {0, 0, 0, 0}, rb = {0, 0, 0, 0}, gb = rb, bb = rb, rt = rb, gt = rb, bt = rb;
    const v4i meanLanes = {int32_t(mean), int32_t(mean), int32_t(mean), int32_t(mean)};
    for (int row = 0; row < 4; ++row) {
        const v4u bright = (v4u)((v4i)lum[row] > meanLanes);
        maskBits |= (bright & bitValue) << (4 * row);
        rb += r[row] & bright;
        gb += g[row] & bright;
        bb += b[row] & bright;
        rt += r[row];
        gt += g[row];
        bt += b[row];
    }
    const uint32_t mask = sum4(maskBits);
    const uint32_t n1 = uint32_t(__builtin_popcount(mask));
    const v4u bright = sumsRGB(rb, gb, bb), total = sumsRGB(rt, gt, bt);
    putBlock(out, mask, meanColourLanes(total - bright, 16 - n1), meanColourLanes(bright, n1));
}

// Four pixels of one row per vector: their channels in 32-bit lanes.
template <class P>
QM_LANES_INLINE void compressANYRGB4x4Fast(const uint8_t* src, size_t stride, uint8_t* out) {
    static_assert(P::size == 4);
    v4u r[4], g[4], b[4];
    for (int row = 0; row < 4; ++row) {
        const v4u px = load4(src + row * stride);
        r[row] = (px >> (8 * P::r)) & 0xFF;
        g[row] = (px >> (8 * P::g)) & 0xFF;
        b[row] = (px >> (8 * P::b)) & 0xFF;
    }
    encodeLanes(r, g, b, out);
}

template <class P>
inline void compressANYRGBRxCFast(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    uint8_t scratch[16 * P::size] = {};
    for (uint32_t r = 0; r < 4; ++r) {
        const uint8_t* row = src + (r < rows ? r : rows - 1) * stride;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint8_t* p = row + (c < cols ? c : cols - 1) * P::size;
            uint8_t* q = scratch + (r * 4 + c) * P::size;
            q[P::r] = p[P::r];
            q[P::g] = p[P::g];
            q[P::b] = p[P::b];
        }
    }
    compressANYRGB4x4Fast<P>(scratch, 4 * P::size, out);
}

// The two target words are computed once; each row is one select of four lanes.
// Lane masks for the 16 values of a row's four selection bits, least significant bit first: a
// table load gives both compilers the same code where the bit test compiles differently.
struct RowSelect {
    alignas(16) uint32_t lanes[16][4];
    constexpr RowSelect() : lanes() {
        for (uint32_t bits = 0; bits < 16; ++bits)
            for (uint32_t k = 0; k < 4; ++k) lanes[bits][k] = (bits >> k) & 1 ? 0xFFFFFFFFu : 0;
    }
};
inline constexpr RowSelect rowSelect;

inline void expandANY4x4Fast32(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    const BlockHeader h = {uint32_t(block[0]) << 8 | block[1], f.high[block[2]] | f.low[block[3]],
                           f.high[block[4]] | f.low[block[5]]};
    const v4u v0 = {h.v0, h.v0, h.v0, h.v0}, diff = v0 ^ v4u{h.v1, h.v1, h.v1, h.v1};
    for (int row = 0; row < 4; ++row, dst += stride) {
        v4u sel;
        std::memcpy(&sel, rowSelect.lanes[(h.mask >> (4 * row)) & 0xF], 16);
        const v4u px = v0 ^ (diff & sel);
        std::memcpy(dst, &px, 16);
    }
}

} // namespace ccc

// Whether codecs created from now on use the vector block functions (default: yes).
void qmCodecSetFastPath(bool on);
bool qmCodecFastPath();

// The registered tables pick the vector functions where they exist and the fast path is on.
template <class P>
class CCC_CompressFromANYRGB final : public CompressFunctions {
public:
    CCC_CompressFromANYRGB()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<4>>(ccc::blockBytes), pickWhole(), pickPartial()) {}

private:
    static Whole pickWhole() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &ccc::compressANYRGB4x4Fast<P>;
        return &ccc::compressANYRGB4x4<P>;
    }
    static Partial pickPartial() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &ccc::compressANYRGBRxCFast<P>;
        return &ccc::compressANYRGBRxC<P>;
    }
};

template <class W>
class CCC_ExpandToANY final : public ExpandFunctions {
public:
    CCC_ExpandToANY()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<4>>(ccc::blockBytes), pickWhole(),
                          &ccc::expandANYRxC<W>, pickRow()) {}

private:
    static Whole pickWhole() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &ccc::expandANY4x4Fast32;
        return &ccc::expandANY4x4<W>;
    }
    static Row pickRow() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &expandBlockRow<&ccc::expandANY4x4Fast32>;
        return nullptr;
    }
};
