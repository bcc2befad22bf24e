// The frame engine shared by every codec: per-drawable reference images, change detection,
// delta frames of header + change bitmap + changed blocks, and the band workers.
//
// Frame layout: byte 0 mode (0: bitmap and blocks follow; 1: nothing changed, 4 bytes),
// bytes 1..3 reserved (written 0, ignored), then when mode is 0 the change bitmap (block j at
// byte 4 + j / 8, bit 7 - j % 8) padded to the header size H, then the changed blocks in
// block order.
#pragma once

#include "qmBlockFunctions.h"
#include "qmCompressor.h"
#include "qmStreamCopy.h"
#include "qmImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class qmIFCCCProcessThread;

// Rows of one band and the worker count for an image of height h cut into blocks of b rows,
// with at most t workers. Every band but the last is a whole number of block rows; no band
// runs past the image and none is empty.
struct BandSplit {
    uint32_t workers;
    uint32_t bandRows;
    uint32_t rowsOf(uint32_t worker, uint32_t height) const {
        return worker + 1 < workers ? bandRows : height - (workers - 1) * bandRows;
    }
};
BandSplit splitBands(uint32_t height, uint32_t blockWidth, uint32_t maxWorkers);

// What one worker does for one frame; the engine fills it before every run.
struct ThreadMemoryBlock {
    uint8_t* outputStart = nullptr;  // compress: this band's output region
    uint8_t* outputCursor = nullptr; // compress: end of what was written
    const uint8_t* input = nullptr;  // source pixels of the band, or its first compressed block
    uint8_t* changeMap = nullptr;    // the band's first change-map byte
    uint8_t* frame = nullptr;        // the band's first frame-buffer byte
    uint8_t* target = nullptr;       // expand: where the band's first row (or last, flipped) goes
    bool flip = false;
    size_t sourceStride = 0;         // compress: source row bytes
};

struct WorkerJob {
    const DiffFunctions* diff = nullptr;
    const CompressFunctions* compressor = nullptr;
    const ExpandFunctions* expander = nullptr;
    const FilterFunctions* filter = nullptr;
    ImageFormat format{};
    uint32_t width = 0;          // pixels
    uint32_t rows = 0;           // rows of this band
    uint32_t pixelBytes = 0;     // of the frame buffer
    uint32_t blockBytes = 0;     // S
    uint32_t blockWidth = 0;     // B
    bool stream = false;         // copy the band out with stores that bypass the cache
    bool changedOnly = false;    // expand: the target persists; write only the blocks written
    std::vector<uint8_t> touched; // expand: per block of a block row, whether it was written
    ThreadMemoryBlock memory;
};

class qmIFCCCBase : public qmCompressor {
public:
    explicit qmIFCCCBase(uint32_t nominalRatio);
    ~qmIFCCCBase() override;
    qmIFCCCBase(const qmIFCCCBase&) = delete;
    qmIFCCCBase& operator=(const qmIFCCCBase&) = delete;

    size_t getMaxCompressedSize(const qmParamContainer& params) override;
    size_t compress(const qmQueryContainer& in, const qmQueryContainer& out) override;
    void expand(const qmQueryContainer& in, const qmQueryContainer& out) override;
    void receiveMessage(const qmParamContainer& params) override;

    // Worker count of this instance's frame operations; 0 (the default) takes the process-wide
    // qmGetMaxCompressThreads. For tests and benchmarks, which need both counts in one process.
    void setWorkerLimit(unsigned workers) { workerLimit_ = workers; }
    // Workers running now (the caller's thread counts as worker 0).
    size_t workerCount() const { return workers_.size(); }

    const ImageFormatingFunctions& formats() const { return registry_; }

protected:
    ImageFormatingFunctions registry_;

private:
    struct DrawableContext {
        uint32_t width = 0, height = 0, pixelBytes = 0;
        uint32_t blockWidth = 0, blockBytes = 0;
        uint64_t frameBytes = 0;
        uint32_t blocks = 0;     // n
        uint32_t headerSize = 0; // H
        std::vector<uint8_t> frame;
        std::vector<uint8_t> changeMap;
        bool create(const BlockFunctionsImpl& geometry, uint32_t blockBytes, const qmFieldInfo& info);
    };

    const BlockFunctionsImpl* geometryFor(const qmFieldInfo& info, uint32_t* blockBytes) const;
    DrawableContext* contextFor(int32_t drawable);
    unsigned maxWorkers(CompressState state) const;
    void allocateThreads(uint32_t count);
    void destroyThreads();
    void doThreads();

    static void compressWork(WorkerJob& job);
    static void expandWork(WorkerJob& job);

    uint32_t nominalRatio_;
    unsigned workerLimit_ = 0;
    std::vector<std::unique_ptr<qmIFCCCProcessThread>> workers_;
    std::vector<WorkerJob> jobs_;
    std::map<int32_t, std::unique_ptr<DrawableContext>> contexts_;
};

// Targets at least this large are written with cache-bypassing stores.
inline constexpr uint64_t qmStreamTargetBytes = qmStreamCopyMinBytes;

// Sizes above this are refused when a drawable is created, so that no message can make the
// module reserve more memory than any real window needs.
inline constexpr uint64_t qmMaxFrameBytes = uint64_t(1) << 30;
