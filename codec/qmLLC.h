// The lossless block format: a changed 8 x 8 block travels as 24-bit R, G, B pixels, rows one
// after another, in a 192-byte slot. A block cut by the image edge is packed as rows x cols
// pixels (cols x 3 bytes per row) at the start of its slot; the rest of the slot is neither
// written nor read. Pure per-block functions; the portable ones are the reference.
#pragma once
#include "qmCCCFast.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace llc {

inline constexpr uint32_t blockBytes = 192;
// The size bound of 4-byte sources comes from the difference function's geometry, which
// counts 256 bytes per block.
inline constexpr uint32_t diffBytes4 = 256;

// ---- compression ----

inline void compressCopyRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    for (uint32_t r = 0; r < rows && r < 8; ++r, src += stride, out += size_t(cols) * 3) std::memcpy(out, src, size_t(cols) * 3);
}
inline void compressCopy8x8(const uint8_t* src, size_t stride, uint8_t* out) { compressCopyRxC(src, 8, 8, stride, out); }

template <class P>
inline void compressConvertRxC(const uint8_t* src, uint32_t rows, uint32_t cols, size_t stride, uint8_t* out) {
    for (uint32_t r = 0; r < rows && r < 8; ++r, src += stride)
        for (uint32_t c = 0; c < cols && c < 8; ++c, out += 3) {
            const uint8_t* p = src + c * P::size;
            out[0] = p[P::r];
            out[1] = p[P::g];
            out[2] = p[P::b];
        }
}
template <class P>
inline void compressConvert8x8(const uint8_t* src, size_t stride, uint8_t* out) {
    compressConvertRxC<P>(src, 8, 8, stride, out);
}

// ---- expansion ----

inline void expandSameRxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                          const ImageFormat&) {
    for (uint32_t r = 0; r < rows && r < 8; ++r, dst += stride, block += size_t(cols) * 3) std::memcpy(dst, block, size_t(cols) * 3);
}
inline void expandSame8x8(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    expandSameRxC(block, dst, 8, 8, stride, f);
}

// 32-bit targets get red, green and blue at the layout's byte offsets; the fourth byte keeps
// what the frame buffer holds.
template <class P>
inline void expandConvertRxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                             const ImageFormat&) {
    for (uint32_t r = 0; r < rows && r < 8; ++r, dst += stride)
        for (uint32_t c = 0; c < cols && c < 8; ++c, block += 3) {
            uint8_t* q = dst + c * 4;
            q[P::r] = block[0];
            q[P::g] = block[1];
            q[P::b] = block[2];
        }
}
template <class P>
inline void expandConvert8x8(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    expandConvertRxC<P>(block, dst, 8, 8, stride, f);
}

// 16-bit targets: each 8-bit channel cut to the target's width and moved to its place.
inline void expandTo16RxC(const uint8_t* block, uint8_t* dst, uint32_t rows, uint32_t cols, size_t stride,
                          const ImageFormat& f) {
    for (uint32_t r = 0; r < rows && r < 8; ++r, dst += stride)
        for (uint32_t c = 0; c < cols && c < 8; ++c, block += 3) {
            const uint32_t rgb = uint32_t(block[0]) << 16 | uint32_t(block[1]) << 8 | block[2];
            ccc::putPixel<uint16_t>(dst + c * 2, ccc::targetValue(rgb, f));
        }
}
inline void expandTo16_8x8(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat& f) {
    expandTo16RxC(block, dst, 8, 8, stride, f);
}

// ---- vector versions: one row of 8 pixels = 32 bytes of 4-byte pixels = 24 bytes of RGB ----

using v16b = uint8_t __attribute__((vector_size(16)));
using v8b = uint8_t __attribute__((vector_size(8)));

// Byte index, in 8 four-byte pixels, of RGB output byte o.
template <class P>
constexpr int pick(int o) {
    const int channel = o % 3;
    return (o / 3) * 4 + int(channel == 0 ? P::r : channel == 1 ? P::g : P::b);
}

template <class P>
inline void compressConvert8x8Fast(const uint8_t* src, size_t stride, uint8_t* out) {
    static_assert(P::size == 4);
    for (int r = 0; r < 8; ++r, src += stride, out += 24) {
        v16b a, b;
        std::memcpy(&a, src, 16);
        std::memcpy(&b, src + 16, 16);
        const v16b head = __builtin_shufflevector(a, b, pick<P>(0), pick<P>(1), pick<P>(2), pick<P>(3), pick<P>(4),
                                                  pick<P>(5), pick<P>(6), pick<P>(7), pick<P>(8), pick<P>(9),
                                                  pick<P>(10), pick<P>(11), pick<P>(12), pick<P>(13), pick<P>(14),
                                                  pick<P>(15));
        const v8b tail = __builtin_shufflevector(a, b, pick<P>(16), pick<P>(17), pick<P>(18), pick<P>(19),
                                                 pick<P>(20), pick<P>(21), pick<P>(22), pick<P>(23));
        std::memcpy(out, &head, 16);
        std::memcpy(out + 16, &tail, 8);
    }
}

// Byte index, in 24 RGB bytes, that target byte t of 4-byte pixels takes (t's fourth byte
// gets 0 and is masked off).
template <class P>
constexpr int place(int t) {
    const int offset = t % 4, pixel = t / 4;
    return offset == int(P::r) ? 3 * pixel : offset == int(P::g) ? 3 * pixel + 1 : offset == int(P::b) ? 3 * pixel + 2 : 0;
}
template <class P>
constexpr uint8_t kept(int t) {
    const int offset = t % 4;
    return offset == int(P::r) || offset == int(P::g) || offset == int(P::b) ? 0 : 0xFF;
}

template <class P>
inline void expandConvert8x8Fast(const uint8_t* block, uint8_t* dst, size_t stride, const ImageFormat&) {
    static_assert(P::size == 4);
    constexpr v16b keep = {kept<P>(0), kept<P>(1), kept<P>(2),  kept<P>(3),  kept<P>(4),  kept<P>(5),
                           kept<P>(6), kept<P>(7), kept<P>(8),  kept<P>(9),  kept<P>(10), kept<P>(11),
                           kept<P>(12), kept<P>(13), kept<P>(14), kept<P>(15)};
    for (int r = 0; r < 8; ++r, dst += stride, block += 24) {
        v16b a, b = {}, oldLo, oldHi;
        std::memcpy(&a, block, 16);
        std::memcpy(&b, block + 16, 8); // only the row's own 24 bytes are read
        std::memcpy(&oldLo, dst, 16);
        std::memcpy(&oldHi, dst + 16, 16);
        const v16b lo = __builtin_shufflevector(a, b, place<P>(0), place<P>(1), place<P>(2), place<P>(3), place<P>(4),
                                                place<P>(5), place<P>(6), place<P>(7), place<P>(8), place<P>(9),
                                                place<P>(10), place<P>(11), place<P>(12), place<P>(13),
                                                place<P>(14), place<P>(15));
        const v16b hi = __builtin_shufflevector(a, b, place<P>(16), place<P>(17), place<P>(18), place<P>(19),
                                                place<P>(20), place<P>(21), place<P>(22), place<P>(23),
                                                place<P>(24), place<P>(25), place<P>(26), place<P>(27),
                                                place<P>(28), place<P>(29), place<P>(30), place<P>(31));
        const v16b outLo = (lo & ~keep) | (oldLo & keep), outHi = (hi & ~keep) | (oldHi & keep);
        std::memcpy(dst, &outLo, 16);
        std::memcpy(dst + 16, &outHi, 16);
    }
}

} // namespace llc

// Function tables; every one uses 8 x 8 blocks of 192 bytes.
template <class W>
class IFLLC_CompressSame final : public CompressFunctions {
    static_assert(sizeof(W) == 3);

public:
    IFLLC_CompressSame()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<8>>(llc::blockBytes), &llc::compressCopy8x8,
                            &llc::compressCopyRxC) {}
};

template <class P, class Out>
class IFLLC_CompressAny final : public CompressFunctions {
    static_assert(Out::size == 3);

public:
    IFLLC_CompressAny()
        : CompressFunctions(std::make_unique<BlockFunctionsGeneric<8>>(llc::blockBytes), pickWhole(),
                            &llc::compressConvertRxC<P>) {}

private:
    static Whole pickWhole() {
        if constexpr (P::size == 4)
            if (qmCodecFastPath()) return &llc::compressConvert8x8Fast<P>;
        return &llc::compressConvert8x8<P>;
    }
};

template <class W>
class IFLLC_ExpandSame final : public ExpandFunctions {
    static_assert(sizeof(W) == 3);

public:
    IFLLC_ExpandSame()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<8>>(llc::blockBytes), &llc::expandSame8x8,
                          &llc::expandSameRxC) {}
};

template <class In, class P>
class IFLLC_ExpandAnyRGB final : public ExpandFunctions {
    static_assert(In::size == 3 && P::size == 4);

public:
    IFLLC_ExpandAnyRGB()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<8>>(llc::blockBytes), pickWhole(),
                          &llc::expandConvertRxC<P>, pickRow()) {}

private:
    static Whole pickWhole() {
        if (qmCodecFastPath()) return &llc::expandConvert8x8Fast<P>;
        return &llc::expandConvert8x8<P>;
    }
    static Row pickRow() {
        if (qmCodecFastPath()) return &expandBlockRow<&llc::expandConvert8x8Fast<P>>;
        return nullptr;
    }
};

template <class In, class W>
class IFLLC_ExpandAnyRGBToAny final : public ExpandFunctions {
    static_assert(In::size == 3 && sizeof(W) == 2);

public:
    IFLLC_ExpandAnyRGBToAny()
        : ExpandFunctions(std::make_unique<BlockFunctionsGeneric<8>>(llc::blockBytes), &llc::expandTo16_8x8,
                          &llc::expandTo16RxC) {}
};
