// Reusable byte buffers handed out by best fit, so that a steady stream allocates nothing.
#pragma once
#include "qmThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class qmBufferPool {
public:
    // A buffer of exactly size bytes: the smallest free buffer at least that long, else the
    // longest free one grown, else a new one.
    std::vector<uint8_t>* acquire(size_t size);
    void release(std::vector<uint8_t>* buffer);

    size_t entries();
    size_t bytes(); // capacity held by all entries

private:
    struct Entry {
        std::unique_ptr<std::vector<uint8_t>> buffer;
        bool inUse;
    };
    qmLock lock_;
    std::vector<Entry> entries_;
};
