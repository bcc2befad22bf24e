#include "qmPixelConverter.h"

#include "qmConfigStore.h"
#include "qmThread.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

int32_t rowBytes(const qmPixelView& v) {
    return v.stride > 0 ? v.stride : v.format.bytesPerPixel * v.width;
}

uint32_t loadValue(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void storeValue(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// (v & mask) >> s << d without undefined shifts; a zero mask contributes nothing.
inline uint32_t move(uint32_t v, uint32_t mask, int s, int d) {
    if (mask == 0 || s >= 32 || d >= 32) return 0;
    return uint32_t((uint64_t(v & mask) >> s) << d);
}

int byteIndex(int shift, const qmPixelFormat& f) {
    int b = shift / 8;
    return f.byteOrder == 1 ? f.bytesPerPixel - b - 1 : b;
}

} // namespace

qmPixelConverter::qmPixelConverter(const qmPixelView& source, const qmPixelView& destination,
                                   unsigned checks)
    : source_(source), destination_(destination) {
    source_.format = toHostOrder(source.format);
    destination_.format = toHostOrder(destination.format);
    const qmPixelFormat& s = source_.format;
    const qmPixelFormat& d = destination_.format;
    convertPixels_ = s.redMask != d.redMask || s.greenMask != d.greenMask ||
                     s.blueMask != d.blueMask || s.bytesPerPixel != d.bytesPerPixel;
    source_.stride = rowBytes(source_);
    destination_.stride = rowBytes(destination_);
    flip_ = (checks & 0xFF) && source_.flag != destination_.flag;
    rowWork_ = flip_ || ((checks & 0xFF00) && source_.stride != destination_.stride);

    const uint32_t sm[3] = {s.redMask, s.greenMask, s.blueMask};
    const uint32_t dm[3] = {d.redMask, d.greenMask, d.blueMask};
    for (int c = 0; c < 3; ++c) {
        srcMask_[c] = sm[c];
        srcShift_[c] = sm[c] ? std::countr_zero(sm[c]) : 32;
        dstShift_[c] = dm[c] ? std::countr_zero(dm[c]) : 32;
        int diff = std::popcount(sm[c]) - std::popcount(dm[c]);
        // A narrower destination drops the lowest source bits; a wider one gets the value in
        // its top bits with the low bits 0.
        if (diff > 0) srcShift_[c] += diff;
        else dstShift_[c] -= diff;
        srcByte_[c] = byteIndex(std::min(srcShift_[c], 31), s);
        dstByte_[c] = byteIndex(std::min(dstShift_[c], 31), d);
    }
}

void qmPixelConverter::convertRow(const uint8_t* s, uint8_t* d) const {
    const int sb = source_.format.bytesPerPixel;
    const int db = destination_.format.bytesPerPixel;
    const int32_t width = destination_.width;
    if (!convertPixels_) {
        std::memcpy(d, s, size_t(std::min(sb * source_.width, db * width)));
        return;
    }
    if (sb == 4 && db == 4 && (reinterpret_cast<uintptr_t>(s) & 3) == 0 &&
        (reinterpret_cast<uintptr_t>(d) & 3) == 0) {
        const uint32_t rm = srcMask_[0], gm = srcMask_[1], bm = srcMask_[2];
        const int rs = srcShift_[0], gs = srcShift_[1], bs = srcShift_[2];
        const int rd = dstShift_[0], gd = dstShift_[1], bd = dstShift_[2];
        if (rs < 32 && gs < 32 && bs < 32 && rd < 32 && gd < 32 && bd < 32) {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(s);
            uint32_t* out = reinterpret_cast<uint32_t*>(d);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = in[x];
                out[x] = ((v & rm) >> rs << rd) | ((v & gm) >> gs << gd) | ((v & bm) >> bs << bd);
            }
            return;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, s + 4 * x, 4);
            uint32_t o = move(v, srcMask_[0], srcShift_[0], dstShift_[0]) |
                         move(v, srcMask_[1], srcShift_[1], dstShift_[1]) |
                         move(v, srcMask_[2], srcShift_[2], dstShift_[2]);
            std::memcpy(d + 4 * x, &o, 4);
        }
        return;
    }
    if (sb < 3 || db < 3) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = loadValue(s + sb * x, sb);
            uint32_t o = move(v, srcMask_[0], srcShift_[0], dstShift_[0]) |
                         move(v, srcMask_[1], srcShift_[1], dstShift_[1]) |
                         move(v, srcMask_[2], srcShift_[2], dstShift_[2]);
            storeValue(d + db * x, db, o);
        }
        return;
    }
    // 3 or 4 bytes on both sides: move the colour bytes; a fourth destination byte keeps its value.
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = s + sb * x;
        uint8_t* q = d + db * x;
        q[dstByte_[0]] = p[srcByte_[0]];
        q[dstByte_[1]] = p[srcByte_[1]];
        q[dstByte_[2]] = p[srcByte_[2]];
    }
}

void qmPixelConverter::convertRows(int32_t first, int32_t last) const {
    const int32_t height = destination_.height;
    for (int32_t i = first; i < last && i < height; ++i) {
        int32_t from = flip_ ? height - 1 - i : i;
        if (from < 0 || from >= source_.height) continue;
        convertRow(source_.data + int64_t(from) * source_.stride,
                   destination_.data + int64_t(i) * destination_.stride);
    }
}

qmPixelView qmPixelConverter::run() const {
    if (!needsWork()) return source_;
    convertRows(0, destination_.height);
    return destination_;
}

// ---- the Convert stage's persistent converter ----------------------------------------------

struct qmConvertWorkers::Shared {
    qmSemaphore start{0};
    qmBarrier barrier{2};
    const qmPixelConverter* converter = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    bool quit = false;
};

namespace {
void workerMain(void* arg) {
    // The thread owns a reference so that its state outlives the converter that started it.
    std::unique_ptr<std::shared_ptr<qmConvertWorkers::Shared>> holder(
        static_cast<std::shared_ptr<qmConvertWorkers::Shared>*>(arg));
    std::shared_ptr<qmConvertWorkers::Shared> shared = *holder;
    for (;;) {
        shared->start.wait();
        if (shared->quit) return;
        shared->converter->convertRows(shared->first, shared->last);
        shared->barrier.arrive();
    }
}
} // namespace

qmConvertWorkers::qmConvertWorkers() : shared_(std::make_shared<Shared>()) {}
qmConvertWorkers::qmConvertWorkers(int threads)
    : threads_(threads < 2 ? 1 : 2), shared_(std::make_shared<Shared>()) {}

qmConvertWorkers::~qmConvertWorkers() {
    if (workerStarted_) {
        shared_->quit = true;
        shared_->start.post();
    }
}

qmPixelView qmConvertWorkers::run(const qmPixelConverter& converter) {
    if (!converter.needsWork()) return converter.source();
    if (threads_ == 0) {
        int n = 0;
        qmConfigStore& store = qmConfigStore::instance();
        threads_ = store.has("QM_CONVERT_THREADS") && store.getInt("QM_CONVERT_THREADS", &n) && n >= 2
                       ? 2
                       : 1;
    }
    const int32_t height = converter.destination().height;
    if (threads_ < 2 || height <= 100) {
        converter.convertRows(0, height);
        return converter.destination();
    }
    const int32_t firstHalf = (height + 1) / 2;
    if (!workerStarted_ && !workerFailed_) {
        qmThread thread;
        auto* arg = new std::shared_ptr<Shared>(shared_);
        if (thread.start(&workerMain, arg) == NoError) {
            workerStarted_ = true;
        } else {
            delete arg;
            workerFailed_ = true;
        }
    }
    if (!workerStarted_) {
        // No second thread: the caller converts both halves rather than wait for nobody.
        converter.convertRows(0, height);
        return converter.destination();
    }
    shared_->converter = &converter;
    shared_->first = firstHalf;
    shared_->last = height;
    shared_->start.post();
    converter.convertRows(0, firstHalf);
    shared_->barrier.arrive();
    return converter.destination();
}
