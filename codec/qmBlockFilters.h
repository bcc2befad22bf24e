// Block filters of the scaled codecs. The expanders write one sample per 2 x 2 cell (its lower
// right pixel); a filter fills the other three pixels of every cell, in place in the frame
// buffer, each as the average of the cell's sample and one neighbouring sample:
//   pixel (2i, 2j + 1) with the sample above, (2i + 1, 2j) with the sample to the left,
//   (2i, 2j) with the sample above-left.
// Samples in row -1 or column -1 belong to the blocks above and to the left. A block in the
// first block row of its band uses its own first sample row instead of the row above, and a
// block in the first block column its own first sample column, so no band reads another's
// pixels. Filtered pixels are never inputs: every result averages two samples.
#pragma once
#include "qmBlockFunctions.h"
#include "qmCCCFast.h"
#include "qmPixelTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace filter {

template <class W>
inline uint32_t getPixel(const uint8_t* p) {
    if constexpr (sizeof(W) == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (sizeof(W) == 3) {
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    } else {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
}

// Whole 32-bit words, one shift and one addition: exact per channel only because the
// colour-cell expanders leave the lowest bit of every 8-bit channel (and the fourth byte) 0,
// so no bit crosses into the next channel. Not for any other data.
struct AverageWords {
    static uint32_t avg(uint32_t a, uint32_t b, const ImageFormat&) { return (a >> 1) + (b >> 1); }
};

// Three bytes, each (a + b) / 2 rounded down.
struct AverageBytes {
    static uint32_t avg(uint32_t a, uint32_t b, const ImageFormat&) {
        uint32_t v = 0;
        for (unsigned s = 0; s < 24; s += 8) v |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
        return v;
    }
};

// Per target channel, ((a AND mask) + (b AND mask)) / 2 AND mask, the sum in 64 bits; bits
// outside the three channels become 0.
struct AverageChannels {
    static uint32_t avg(uint32_t a, uint32_t b, const ImageFormat& f) {
        uint32_t v = 0;
        for (int c = 0; c < 3; ++c) {
            const uint64_t m = f.dstMask[c];
            v |= uint32_t(((a & m) + (b & m)) / 2 & m);
        }
        return v;
    }
};

// The filter on the rows x cols pixels of a block that lie inside the image (8 x 8 for a
// whole block). `row` is the block's first row within its band, `col` its first column in the
// image, `stride` the frame buffer's row bytes.
//  1. nothing when the block is at the top of its band with one row, or at the left image
//     edge with one column (there is nothing to copy from);
//  2. the cell rule on the complete cells (rows and columns rounded down to even);
//  3. for an odd column count, in those row pairs the last column copies its left neighbour
//     (in the block to the left for a block one column wide);
//  4. for an odd row count, the last row copies the row above it (in the block above for a
//     block one row high).
// Pixels outside the image are never written.
template <class W, class Average>
inline void filterRxC(uint8_t* block, uint32_t row, uint32_t col, size_t stride, const ImageFormat& f,
                      uint32_t rows, uint32_t cols) {
    constexpr ptrdiff_t bytes = TargetBytes<W>::value;
    const bool top = row == 0, left = col == 0;
    if (rows > 8) rows = 8;
    if (cols > 8) cols = 8;
    if ((top && rows == 1) || (left && cols == 1)) return;
    const ptrdiff_t pitch = ptrdiff_t(stride);
    auto at = [&](int r, int c) { return block + r * pitch + c * bytes; };
    auto sample = [&](int r, int c) {
        if (r < 0 && top) r = 1;
        if (c < 0 && left) c = 1;
        return getPixel<W>(at(r, c));
    };
    const int cellRows = int(rows / 2), cellCols = int(cols / 2);
    for (int i = 0; i < cellRows; ++i)
        for (int j = 0; j < cellCols; ++j) {
            const uint32_t s = sample(2 * i + 1, 2 * j + 1);
            const uint32_t above = sample(2 * i - 1, 2 * j + 1);
            const uint32_t leftOf = sample(2 * i + 1, 2 * j - 1);
            const uint32_t aboveLeft = sample(2 * i - 1, 2 * j - 1);
            ccc::putPixel<W>(at(2 * i, 2 * j + 1), Average::avg(s, above, f));
            ccc::putPixel<W>(at(2 * i + 1, 2 * j), Average::avg(s, leftOf, f));
            ccc::putPixel<W>(at(2 * i, 2 * j), Average::avg(s, aboveLeft, f));
        }
    if (cols % 2)
        for (int r = 0; r < 2 * cellRows; ++r) std::memmove(at(r, int(cols) - 1), at(r, int(cols) - 2), bytes);
    if (rows % 2)
        std::memmove(at(int(rows) - 1, 0), at(int(rows) - 2, 0), size_t(cols) * bytes);
}

template <class W, class Average>
inline void filter8x8(uint8_t* block, uint32_t row, uint32_t col, size_t stride, const ImageFormat& f) {
    filterRxC<W, Average>(block, row, col, stride, f, 8, 8);
}

// The 32-bit word filter on a whole block with 8-lane vectors: per row pair, the samples of
// the odd row are spread over their cells and averaged with the row above (even row) and
// with the samples to their left (odd row, whose samples stay).
using v8u = uint32_t __attribute__((vector_size(32)));

inline void filterRGBA8x8Fast(uint8_t* block, uint32_t row, uint32_t col, size_t stride, const ImageFormat&) {
    const bool top = row == 0, left = col == 0;
    const uint8_t* above = top ? block + stride : block - stride;
    for (int i = 0; i < 4; ++i) {
        uint8_t* even = block + 2 * i * stride;
        uint8_t* odd = even + stride;
        const uint8_t* up = i == 0 ? above : even - stride;
        v8u s, u;
        std::memcpy(&s, odd, 32);
        std::memcpy(&u, up, 32);
        uint32_t sLeft, uLeft;
        if (left) {
            sLeft = s[1];
            uLeft = u[1];
        } else {
            std::memcpy(&sLeft, odd - 4, 4);
            std::memcpy(&uLeft, up - 4, 4);
        }
        const v8u own = __builtin_shufflevector(s, s, 1, 1, 3, 3, 5, 5, 7, 7) >> 1;
        v8u toLeft = __builtin_shufflevector(s, s, 0, 1, 1, 3, 3, 5, 5, 7);
        v8u toAbove = __builtin_shufflevector(u, u, 0, 1, 1, 3, 3, 5, 5, 7);
        toLeft[0] = sLeft;
        toAbove[0] = uLeft;
        const v8u evenRow = own + (toAbove >> 1);
        const v8u mixed = own + (toLeft >> 1);
        const v8u oddRow = __builtin_shufflevector(mixed, s, 0, 9, 2, 11, 4, 13, 6, 15);
        std::memcpy(even, &evenRow, 32);
        std::memcpy(odd, &oddRow, 32);
    }
}

} // namespace filter

template <unsigned N, unsigned B, class W>
class FilterFunctionsGeneric final : public FilterFunctions {
    static_assert(N == 8 && B == TargetBytes<W>::value);
    using Average = std::conditional_t<B == 3, filter::AverageBytes, filter::AverageChannels>;

public:
    explicit FilterFunctionsGeneric(uint32_t bytesPerBlock)
        : FilterFunctions(std::make_unique<BlockFunctionsGeneric<N>>(bytesPerBlock), &filter::filter8x8<W, Average>,
                          &filter::filterRxC<W, Average>) {}
};

// The word filter for the four 32-bit layouts; they behave identically, the pixel type only
// names the layout it was registered for.
template <class P>
class RGBAFilterFunctionsGeneric final : public FilterFunctions {
    static_assert(P::size == 4);

public:
    explicit RGBAFilterFunctionsGeneric(uint32_t bytesPerBlock)
        : FilterFunctions(std::make_unique<BlockFunctionsGeneric<8>>(bytesPerBlock), pickWhole(),
                          &filter::filterRxC<uint32_t, filter::AverageWords>) {}

private:
    static Whole pickWhole() {
        if (qmCodecFastPath()) return &filter::filterRGBA8x8Fast;
        return &filter::filter8x8<uint32_t, filter::AverageWords>;
    }
};
