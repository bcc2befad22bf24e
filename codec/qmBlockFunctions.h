// The function tables a codec registers: block geometry, change detection, block compressors,
// block expanders and block filters. Each table owns its geometry; the codec owns the tables.
#pragma once
#include "qmImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Geometry of a codec's square blocks.
class BlockFunctionsImpl {
public:
    explicit BlockFunctionsImpl(uint32_t bytesPerBlock) : bytes_(bytesPerBlock) {}
    virtual uint32_t Align(uint32_t v) const = 0;
    // Upper bound of the block data of a frame: the aligned pixel count times the bytes of a
    // block (a generous bound, not the block count times it).
    virtual uint64_t calcSize(uint32_t a, uint32_t b) const = 0;
    // Frame header size: 4 bytes, then one bitmap bit per block, padded to a multiple of 4.
    virtual uint32_t calcDiffSize(uint32_t a, uint32_t b) const = 0;
    virtual uint32_t getPixelsPerBlock() const = 0;
    virtual uint32_t getBlockWidth() const = 0;
    virtual ~BlockFunctionsImpl() = default;
    uint32_t bytesPerBlock() const { return bytes_; }

protected:
    uint32_t bytes_;
};

template <unsigned N>
class BlockFunctionsGeneric final : public BlockFunctionsImpl {
    static_assert(N == 4 || N == 8);

public:
    explicit BlockFunctionsGeneric(uint32_t bytesPerBlock) : BlockFunctionsImpl(bytesPerBlock) {}
    uint32_t Align(uint32_t v) const override { return uint32_t((uint64_t(v) + N - 1) / N * N); }
    // Computed in 64 bits: no image size can make the bound wrap and undersize a buffer.
    uint64_t calcSize(uint32_t a, uint32_t b) const override {
        uint64_t product = uint64_t(Align(b)) * Align(a);
        return product / N * bytes_ * N;
    }
    uint32_t calcDiffSize(uint32_t a, uint32_t b) const override {
        uint64_t n = uint64_t(Align(a)) * Align(b) / (N * N);
        uint64_t c = (n + 7) / 8;
        return uint32_t((c + 7) & ~uint64_t(3));
    }
    uint32_t getPixelsPerBlock() const override { return N * N; }
    uint32_t getBlockWidth() const override { return N; }
};

class BlockFunctions {
public:
    explicit BlockFunctions(std::unique_ptr<BlockFunctionsImpl> geometry) : geometry_(std::move(geometry)) {}
    virtual ~BlockFunctions() = default;
    const BlockFunctionsImpl& geometry() const { return *geometry_; }

private:
    std::unique_ptr<BlockFunctionsImpl> geometry_;
};

// Whole block: (source, source row stride, output). Partial block, for blocks cut by the right
// or bottom edge: (source, rows, columns, stride, output). Both write one block. All strides in
// the tables are in bytes, so padded rows of 3-byte pixels need no special case.
class CompressFunctions : public BlockFunctions {
public:
    using Whole = void (*)(const uint8_t* src, size_t stride, uint8_t* out);
    using Partial = void (*)(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out);
    CompressFunctions(std::unique_ptr<BlockFunctionsImpl> g, Whole whole, Partial partial)
        : BlockFunctions(std::move(g)), whole(whole), partial(partial) {}
    const Whole whole;
    const Partial partial;
};

// Whole block: (block, target, target row stride, format). Partial block writes only
// the first rows x columns pixels.
class ExpandFunctions : public BlockFunctions {
public:
    using Whole = void (*)(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f);
    using Partial = void (*)(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                             const ImageFormat& f);
    // Optional: the whole-block function applied to `count` blocks side by side, expanding those
    // whose change-map byte is set; returns the input position after the last block it used.
    using Row = const uint8_t* (*)(const uint8_t* in, uint32_t blockBytes, const uint8_t* map, uint32_t count,
                                   uint8_t* dst, size_t blockStep, size_t stride, const ImageFormat& f);
    ExpandFunctions(std::unique_ptr<BlockFunctionsImpl> g, Whole whole, Partial partial, Row row = nullptr)
        : BlockFunctions(std::move(g)), whole(whole), partial(partial), row(row) {}
    const Whole whole;
    const Partial partial;
    const Row row;
};

// The engine's loop over one block row with the whole-block function inlined into it.
template <ExpandFunctions::Whole Kernel>
const uint8_t* expandBlockRow(const uint8_t* in, uint32_t blockBytes, const uint8_t* map, uint32_t count,
                              uint8_t* dst, size_t blockStep, size_t stride, const ImageFormat& f) {
    for (uint32_t i = 0; i < count; ++i, dst += blockStep) {
        if (!map[i]) continue;
        Kernel(in, dst, stride, f);
        in += blockBytes;
    }
    return in;
}

// Compares a block of the source with the previous frame and copies every row that differs
// over the previous one; true when any byte differed.
class DiffFunctions : public BlockFunctions {
public:
    using Check = bool (*)(const uint8_t* src, size_t srcStride, uint32_t cols, uint32_t rows, uint8_t* prev,
                           size_t prevStride);
    DiffFunctions(std::unique_ptr<BlockFunctionsImpl> g, Check check)
        : BlockFunctions(std::move(g)), checkDiffAndCopy(check) {}
    const Check checkDiffAndCopy;
};

// In-place filters on the expanded image: (block in the frame buffer, block row offset within
// the band in pixels, block column in pixels, row stride, format); the partial form
// also gets rows and columns.
class FilterFunctions : public BlockFunctions {
public:
    using Whole = void (*)(uint8_t* block, uint32_t row, uint32_t col, size_t stride, const ImageFormat& f);
    using Partial = void (*)(uint8_t* block, uint32_t row, uint32_t col, size_t stride, const ImageFormat& f,
                             uint32_t rows, uint32_t cols);
    FilterFunctions(std::unique_ptr<BlockFunctionsImpl> g, Whole whole, Partial partial)
        : BlockFunctions(std::move(g)), whole(whole), partial(partial) {}
    const Whole whole;
    const Partial partial;
};

// Row-wise comparison that updates the reference in the same pass. Rows of 4-byte pixels
// compare whole words (the fourth byte counts); 3-byte pixels compare 3 x columns bytes.
template <unsigned N, unsigned B>
bool checkDiffAndCopyGeneric(const uint8_t* src, size_t srcStride, uint32_t cols, uint32_t rows, uint8_t* prev,
                             size_t prevStride) {
    bool changed = false;
    const size_t srcRow = srcStride, prevRow = prevStride;
    if (cols == N) {
        for (uint32_t r = 0; r < rows; ++r, src += srcRow, prev += prevRow) {
            if (std::memcmp(src, prev, N * B) != 0) {
                std::memcpy(prev, src, N * B);
                changed = true;
            }
        }
    } else {
        for (uint32_t r = 0; r < rows; ++r, src += srcRow, prev += prevRow) {
            if (std::memcmp(src, prev, size_t(cols) * B) != 0) {
                std::memcpy(prev, src, size_t(cols) * B);
                changed = true;
            }
        }
    }
    return changed;
}

template <unsigned N, unsigned B>
class DiffFunctionsGeneric final : public DiffFunctions {
public:
    explicit DiffFunctionsGeneric(uint32_t bytesPerBlock)
        : DiffFunctions(std::make_unique<BlockFunctionsGeneric<N>>(bytesPerBlock), &checkDiffAndCopyGeneric<N, B>) {}
};
