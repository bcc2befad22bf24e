// Converts an image between two pixel layouts, flipping and re-striding rows where asked. Used by
// the Convert stage, the window-contents path and drawing.
#pragma once
#include "qmPixelFormat.h"

#include <cstdint>
#include <memory>

// One image in memory: rows of stride bytes (0: bytes per pixel x width). flag is the row
// orientation: false = bottom-up (the first row in memory is the image's bottom row).
struct qmPixelView {
    int32_t width = 0;
    int32_t height = 0;
    qmPixelFormat format;
    bool flag = false;
    int32_t stride = 0;
    uint8_t* data = nullptr;
};

// Preparation flags: the low byte asks for the orientation check, the second byte for the
// stride check.
enum : unsigned { qmCheckOrientation = 0x1, qmCheckStride = 0x100 };

class qmPixelConverter {
public:
    qmPixelConverter(const qmPixelView& source, const qmPixelView& destination, unsigned checks);

    bool needsPixelConversion() const { return convertPixels_; }
    bool needsRowWork() const { return rowWork_; }
    bool needsWork() const { return convertPixels_ || rowWork_; }

    // Converts the whole image on the calling thread and describes the result; with no work
    // needed, returns the source unchanged (same data) and writes nothing.
    qmPixelView run() const;

    // Converts destination rows [first, last).
    void convertRows(int32_t first, int32_t last) const;
    const qmPixelView& source() const { return source_; }
    const qmPixelView& destination() const { return destination_; }

private:
    void convertRow(const uint8_t* s, uint8_t* d) const;

    qmPixelView source_;
    qmPixelView destination_;
    bool flip_ = false;
    bool convertPixels_ = false;
    bool rowWork_ = false;
    uint32_t srcMask_[3] = {};
    int srcShift_[3] = {};
    int dstShift_[3] = {};
    int srcByte_[3] = {};
    int dstByte_[3] = {};
};

// The persistent converter of the Convert stage: one or two threads per image. The count comes
// from QM_CONVERT_THREADS at the first run (below 2 or unset: one). Images of 100 rows or fewer
// are always converted by the caller alone.
class qmConvertWorkers {
public:
    qmConvertWorkers();
    ~qmConvertWorkers();
    qmConvertWorkers(const qmConvertWorkers&) = delete;
    qmConvertWorkers& operator=(const qmConvertWorkers&) = delete;

    qmPixelView run(const qmPixelConverter& converter);
    int threads() const { return threads_; }

    // For tests: the thread count without reading the setting.
    explicit qmConvertWorkers(int threads);

    struct Shared; // state shared with the worker thread

private:
    int threads_ = 0; // 0 until read
    std::shared_ptr<Shared> shared_;
    bool workerStarted_ = false;
    bool workerFailed_ = false;
};
