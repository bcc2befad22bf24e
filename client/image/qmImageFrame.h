// One image travelling through the pipeline.
#pragma once
#include "qmBufferPool.h"
#include "qmImageDesc.h"

#include <cstdint>
#include <memory>
#include <vector>

// Owner of the bytes a frame's channels point into when they were received (the message and its
// receive buffer); freed with the frame.
struct qmFrameBytes {
    virtual ~qmFrameBytes() = default;
};

struct qmImageFrame {
    qmImageFrame() = default;
    qmImageFrame(const qmImageFrame&) = delete;
    qmImageFrame& operator=(const qmImageFrame&) = delete;
    ~qmImageFrame() {
        if (pool && buffer) pool->release(buffer);
    }

    // A new frame with this one's header, descriptor and rectangles, owning a pool buffer of
    // size bytes; its channels still point at this frame's data until the caller moves them.
    std::unique_ptr<qmImageFrame> derive(qmBufferPool& from, size_t size) const {
        auto out = std::make_unique<qmImageFrame>();
        out->compressorId = compressorId;
        out->zlib = zlib;
        out->contextBase = contextBase;
        out->reset = reset;
        out->drawable = drawable;
        out->x = x;
        out->y = y;
        out->desc = desc;
        out->inSurface = inSurface;
        out->ticket = ticket;
        out->pool = &from;
        out->buffer = from.acquire(size);
        return out;
    }

    int32_t compressorId = -1;
    bool zlib = false;
    int32_t contextBase = 0;
    int32_t reset = 0;
    int32_t drawable = 0;
    int32_t x = 0;
    int32_t y = 0;
    qmImageDesc desc;
    // Non-zero: the image was written straight into the window's surface of this generation and
    // the channels hold nothing; drawing it only shows its rectangles.
    uint64_t inSurface = 0;
    // Held from the Expand stage until the frame is drawn or dropped (shared with the frames
    // derived from it), so that the stage knows which windows have frames on their way.
    std::shared_ptr<void> ticket;

    // When set, all channel data lie in this pool buffer, given back when the frame is freed;
    // otherwise they point into the receive buffer.
    qmBufferPool* pool = nullptr;
    std::vector<uint8_t>* buffer = nullptr;
    std::unique_ptr<qmFrameBytes> received;
};
