// The interface of a codec instance made by a codec module.
#pragma once
#include "qmCompressorParams.h"
#include "qmLoadable.h"

#include <cstddef>
#include <cstdint>

// Bits of a codec's capability word.
enum : uint32_t {
    // expand can turn the image upside down on the way out: the caller then asks for the target
    // in its own row order.
    qmCapabilityFlipsOnExpand = 0x1000,
    // 0x200, 0x4 and 0x1: set in every codec's record, read by no one.
    qmCapabilityReserved = 0x0205,
};

class qmCompressor : public qmLoadable {
public:
    // One static record per codec.
    struct Info {
        const char* description;
        uint32_t capabilities;  // qmCapability... bits
        uint32_t inputFormats;  // bit n set: image format n
        uint32_t inputTypes;    // bit n set: pixel type n
        uint32_t outputFormats;
        uint32_t outputTypes;
    };

    ~qmCompressor() override = default;

    virtual const Info& getInfo() const = 0;
    // The largest frame compress can produce for the image described under tag 0x1101, or 0
    // when the codec cannot tell.
    virtual size_t getMaxCompressedSize(const qmParamContainer& params) = 0;
    // Compresses the source image of `in` (tags 0x1010, 0x1011, 0x1012) into the buffer of
    // `out` (same tags). Returns the frame's size, 0 on failure.
    virtual size_t compress(const qmQueryContainer& in, const qmQueryContainer& out) = 0;
    // Applies the frame of `in` (tags 0x1010, 0x1011, 0x1012 and its byte count under 0x1013)
    // to the drawable's image and writes the whole image into the target of `out`. A frame
    // that is refused leaves the target untouched.
    virtual void expand(const qmQueryContainer& in, const qmQueryContainer& out) = 0;
    // Creates, replaces or drops the per-drawable state (message under tag 0x1020).
    virtual void receiveMessage(const qmParamContainer& params) = 0;
};

// The most bytes any codec of the module writes for one frame of a width x height image: whole
// blocks, the partial ones at the edges included, at most 12 bytes per 4 x 4 block or 192 per
// 8 x 8 block, plus the change bitmap and the frame header. Users size compression buffers and
// check announced frame lengths by it; getMaxCompressedSize may answer far more (a whole block's
// bytes for every pixel).
inline constexpr uint64_t qmCompressedFrameBound(uint32_t width, uint32_t height) {
    const uint64_t w = width, h = height;
    const uint64_t blocks4 = ((w + 3) / 4) * ((h + 3) / 4);
    const uint64_t blocks8 = ((w + 7) / 8) * ((h + 7) / 8);
    const uint64_t blocks = blocks4 * 12 > blocks8 * 192 ? blocks4 * 12 : blocks8 * 192;
    return blocks + blocks4 / 8 + 4096;
}

// Argument of qmGetMaxCompressThreads.
enum CompressState : int32_t { qmCompressing = 0, qmExpanding = 1 };

// Worker count for frame operations, exported by the codec module; the first call in a
// process decides it for both directions.
extern "C" unsigned qmGetMaxCompressThreads(CompressState state);
