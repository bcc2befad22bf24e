// The scaled block formats: an 8 x 8 block is first reduced to 4 x 4 cells of 2 x 2 pixels
// (per-channel mean, rounded down), and the cells are coded like the pixels of the 8:1 block
// (32:1, 6 bytes) or of the 4:1 block (16:1, 12 bytes). On expansion each cell's colour goes
// to the lower right pixel of its 2 x 2 square, the sample; the block filters fill the rest.
#pragma once
#include "qmICC.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scaled {

inline constexpr uint32_t scccBlockBytes = 6;
inline constexpr uint32_t siccBlockBytes = 12;

template <class P>
inline void reduceCells(const uint8_t* src, size_t stride, icc::Colours& c) {
    for (unsigned k = 0; k < 16; ++k) {
        const uint8_t* p = src + 2 * (k / 4) * stride + 2 * (k % 4) * P::size;
        const uint8_t* q = p + stride;
        c.r[k] = (p[P::r] + p[P::size + P::r] + q[P::r] + q[P::size + P::r]) / 4;
        c.g[k] = (p[P::g] + p[P::size + P::g] + q[P::g] + q[P::size + P::g]) / 4;
        c.b[k] = (p[P::b] + p[P::size + P::b] + q[P::b] + q[P::size + P::b]) / 4;
    }
}

// The cells as a 4 x 4 block of 3-byte RGB pixels, for the 8:1 rule.
inline void cellsAsPixels(const icc::Colours& c, uint8_t rgb[48]) {
    for (unsigned k = 0; k < 16; ++k) {
        rgb[3 * k] = uint8_t(c.r[k]);
        rgb[3 * k + 1] = uint8_t(c.g[k]);
        rgb[3 * k + 2] = uint8_t(c.b[k]);
    }
}

// A block cut by the image edge, completed to 8 x 8 in the source's own layout by repeating
// the last real row and column.
template <class P>
inline void completeBlock(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* scratch) {
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* row = src + (r < rows ? r : rows - 1) * stride;
        for (uint32_t c = 0; c < 8; ++c) {
            const uint8_t* p = row + (c < cols ? c : cols - 1) * P::size;
            uint8_t* q = scratch + (r * 8 + c) * P::size;
            q[P::r] = p[P::r];
            q[P::g] = p[P::g];
            q[P::b] = p[P::b];
        }
    }
}

// ---- 32:1 ----

template <class P>
inline void scccCompress8x8(const uint8_t* src, size_t stride, uint8_t* out) {
    icc::Colours c;
    reduceCells<P>(src, stride, c);
    uint8_t rgb[48];
    cellsAsPixels(c, rgb);
    ccc::compressANYRGB4x4<PixelRGB>(rgb, 12, out);
}

template <class P>
inline void scccCompressRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    uint8_t scratch[64 * P::size] = {};
    completeBlock<P>(src, rows, cols, stride, scratch);
    scccCompress8x8<P>(scratch, 8 * P::size, out);
}

// ---- 16:1 ----

template <class P>
inline void siccCompress8x8(const uint8_t* src, size_t stride, uint8_t* out) {
    icc::Colours c;
    reduceCells<P>(src, stride, c);
    icc::encode(c, 0xFFFF, out);
}

// Cells whose upper left pixel lies inside the image (row < rows, column < cols) are real.
inline uint32_t realCells(uint32_t rows, uint32_t cols) {
    uint32_t real = 0;
    for (unsigned k = 0; k < 16; ++k)
        if (2 * (k / 4) < rows && 2 * (k % 4) < cols) real |= 1u << k;
    return real;
}

// Only the real cells take part in the range and the sums; the others keep index 0.
template <class P>
inline void siccCompressRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    uint8_t scratch[64 * P::size] = {};
    completeBlock<P>(src, rows, cols, stride, scratch);
    icc::Colours c;
    reduceCells<P>(scratch, 8 * P::size, c);
    icc::encode(c, realCells(rows, cols), out);
}

// ---- expansion: samples only ----

inline size_t sampleOffset(unsigned k, size_t stride, unsigned bytes) {
    return (2 * (k / 4) + 1) * stride + (2 * (k % 4) + 1) * bytes;
}

// Writes the samples of the first cellRows x cellCols cells.
template <class W>
inline void putSamples(const uint32_t value[16], uint8_t* dst, uint32_t cellRows, uint32_t cellCols, size_t stride) {
    constexpr unsigned bytes = TargetBytes<W>::value;
    for (unsigned k = 0; k < 16; ++k)
        if (k / 4 < cellRows && k % 4 < cellCols) ccc::putPixel<W>(dst + sampleOffset(k, stride, bytes), value[k]);
}

inline void scccValues(const uint8_t* block, const ImageFormat& f, uint32_t value[16]) {
    const ccc::BlockHeader h = ccc::readBlock(block, f);
    for (unsigned k = 0; k < 16; ++k) value[k] = (h.mask >> k) & 1 ? h.v1 : h.v0;
}

inline void siccValues(const uint8_t* block, const ImageFormat& f, uint32_t value[16]) {
    const icc::BlockHeader h = icc::readBlock(block, f);
    for (unsigned k = 0; k < 16; ++k) value[k] = h.v[(h.index >> (2 * k)) & 3];
}

template <class W, void (*Values)(const uint8_t*, const ImageFormat&, uint32_t*)>
inline void expand8x8(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    uint32_t value[16];
    Values(block, f, value);
    putSamples<W>(value, dst, 4, 4, stride);
}

// Only cells wholly inside the image get their sample; a block one row or one column wide
// gets none.
template <class W, void (*Values)(const uint8_t*, const ImageFormat&, uint32_t*)>
inline void expandRxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                      const ImageFormat& f) {
    uint32_t value[16];
    Values(block, f, value);
    putSamples<W>(value, dst, std::min(rows, 8u) / 2, std::min(cols, 8u) / 2, stride);
}

// ---- vector versions for 4-byte sources and 32-bit targets ----

using ccc::v4u;

// One cell row per vector: the two pixel rows summed per column, then adjacent columns.
template <class P>
inline void reduceCellsFast(const uint8_t* src, size_t stride, v4u r[4], v4u g[4], v4u b[4]) {
    static_assert(P::size == 4);
    for (int cr = 0; cr < 4; ++cr) {
        const uint8_t* p = src + 2 * cr * stride;
        const v4u a0 = ccc::load4(p), a1 = ccc::load4(p + 16);
        const v4u b0 = ccc::load4(p + stride), b1 = ccc::load4(p + stride + 16);
        auto cells = [&](unsigned byte) {
            const v4u s0 = ((a0 >> (8 * byte)) & 0xFF) + ((b0 >> (8 * byte)) & 0xFF);
            const v4u s1 = ((a1 >> (8 * byte)) & 0xFF) + ((b1 >> (8 * byte)) & 0xFF);
            return (__builtin_shufflevector(s0, s1, 0, 2, 4, 6) + __builtin_shufflevector(s0, s1, 1, 3, 5, 7)) >> 2;
        };
        r[cr] = cells(P::r);
        g[cr] = cells(P::g);
        b[cr] = cells(P::b);
    }
}

template <class P>
inline void scccCompress8x8Fast(const uint8_t* src, size_t stride, uint8_t* out) {
    v4u r[4], g[4], b[4];
    reduceCellsFast<P>(src, stride, r, g, b);
    ccc::encodeLanes(r, g, b, out);
}

template <class P>
inline void siccCompress8x8Fast(const uint8_t* src, size_t stride, uint8_t* out) {
    v4u r[4], g[4], b[4];
    reduceCellsFast<P>(src, stride, r, g, b);
    icc::encodeLanes(r, g, b, out);
}

inline uint32_t tableWord(const uint8_t* colour, const ImageFormat& f) { return f.high[colour[0]] | f.low[colour[1]]; }

inline void scccExpand8x8Fast32(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    const uint32_t mask = uint32_t(block[0]) << 8 | block[1];
    const uint32_t v[2] = {tableWord(block + 2, f), tableWord(block + 4, f)};
    for (unsigned k = 0; k < 16; ++k) std::memcpy(dst + sampleOffset(k, stride, 4), &v[(mask >> k) & 1], 4);
}

inline void siccExpand8x8Fast32(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    const uint32_t index = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    const uint32_t v[4] = {tableWord(block + 4, f), tableWord(block + 6, f), tableWord(block + 8, f),
                           tableWord(block + 10, f)};
    for (unsigned k = 0; k < 16; ++k) std::memcpy(dst + sampleOffset(k, stride, 4), &v[(index >> (2 * k)) & 3], 4);
}

} // namespace scaled

// Function tables of the two scaled codecs; the vector functions are picked where they exist
// and the fast path is on.
template <class P>
class SCCC_CompressFromANYRGB final : public CompressFunctions {
public:
    SCCC_CompressFromANYRGB()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<8>>(scaled::scccBlockBytes), pickWhole(),
                            &scaled::scccCompressRxC<P>) {}

private:
    static Whole pickWhole() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &scaled::scccCompress8x8Fast<P>;
        return &scaled::scccCompress8x8<P>;
    }
};

template <class P>
class SICC_CompressFromANYRGB final : public CompressFunctions {
public:
    SICC_CompressFromANYRGB()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<8>>(scaled::siccBlockBytes), pickWhole(),
                            &scaled::siccCompressRxC<P>) {}

private:
    static Whole pickWhole() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &scaled::siccCompress8x8Fast<P>;
        return &scaled::siccCompress8x8<P>;
    }
};

template <class W>
class SCCC_ExpandToANY final : public ExpandFunctions {
public:
    SCCC_ExpandToANY()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<8>>(scaled::scccBlockBytes), pickWhole(),
                          &scaled::expandRxC<W, &scaled::scccValues>, pickRow()) {}

private:
    static Whole pickWhole() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &scaled::scccExpand8x8Fast32;
        return &scaled::expand8x8<W, &scaled::scccValues>;
    }
    static Row pickRow() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &expandBlockRow<&scaled::scccExpand8x8Fast32>;
        return nullptr;
    }
};

template <class W>
class SICC_ExpandToANY final : public ExpandFunctions {
public:
    SICC_ExpandToANY()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<8>>(scaled::siccBlockBytes), pickWhole(),
                          &scaled::expandRxC<W, &scaled::siccValues>, pickRow()) {}

private:
    static Whole pickWhole() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &scaled::siccExpand8x8Fast32;
        return &scaled::expand8x8<W, &scaled::siccValues>;
    }
    static Row pickRow() {
        if constexpr (sizeof(W) == 4)
            if (qmCodecFastPath()) return &expandBlockRow<&scaled::siccExpand8x8Fast32>;
        return nullptr;
    }
};
