// The interface of a codec instance made by a codec module.
#pragma once
#include "qmCompressorParams.h"
#include "qmLoadable.h"

#include <cstddef>
#include <cstdint>

class qmCompressor : public qmLoadable {
public:
    // One static record per codec.
    struct Info {
        const char* description;
        uint32_t capabilities;  // 0x1000: expand can turn the image upside down on the way out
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

// Argument of qmGetMaxCompressThreads.
enum CompressState : int32_t { qmCompressing = 0, qmExpanding = 1 };

// Worker count for frame operations, exported by the codec module; the first call in a
// process decides it for both directions.
extern "C" unsigned qmGetMaxCompressThreads(CompressState state);
