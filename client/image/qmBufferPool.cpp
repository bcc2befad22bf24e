#include "qmBufferPool.h"

std::vector<uint8_t>* qmBufferPool::acquire(size_t size) {
    qmLockGuard guard(lock_);
    Entry* best = nullptr;
    uint32_t bestDistance = 0;
    for (Entry& e : entries_) {
        if (e.inUse) continue;
        // Shorter buffers wrap around to large distances, so a long-enough buffer always wins.
        uint32_t distance = uint32_t(e.buffer->size() - size);
        if (!best || distance < bestDistance) {
            best = &e;
            bestDistance = distance;
        }
    }
    if (!best) {
        entries_.push_back({std::make_unique<std::vector<uint8_t>>(size), true});
        return entries_.back().buffer.get();
    }
    best->inUse = true;
    best->buffer->resize(size);
    return best->buffer.get();
}

void qmBufferPool::release(std::vector<uint8_t>* buffer) {
    qmLockGuard guard(lock_);
    for (Entry& e : entries_)
        if (e.buffer.get() == buffer) e.inUse = false;
}

size_t qmBufferPool::entries() {
    qmLockGuard guard(lock_);
    return entries_.size();
}

size_t qmBufferPool::bytes() {
    qmLockGuard guard(lock_);
    size_t total = 0;
    for (const Entry& e : entries_) total += e.buffer->capacity();
    return total;
}
