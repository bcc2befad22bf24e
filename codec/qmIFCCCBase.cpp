#include "qmIFCCCBase.h"

#include "qmCCCFast.h"
#include "qmIFCCCProcessThread.h"
#include "qmStreamCopy.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

BandSplit splitBands(uint32_t height, uint32_t blockWidth, uint32_t maxWorkers) {
    const uint32_t B = blockWidth;
    uint32_t workers = std::min(maxWorkers, height / B);
    if (workers == 0) workers = 1;
    const uint32_t whole = height / B * B;
    uint32_t bandRows = (whole / workers + B - 1) / B * B;
    // An image lower than one block row is one band holding all its rows.
    if (bandRows == 0) return {1, height};
    // Rounding the band up to whole block rows can leave the last worker nothing (height 20,
    // 4 workers: 8, 8, 8, -4); keep the band height and use only as many workers as have rows.
    workers = std::min(workers, (height + bandRows - 1) / bandRows);
    return {workers, bandRows};
}

namespace {

// Fetches one value of a container; false when it is absent.
template <class Container, class T>
bool fetch(const Container& c, uint32_t tag, const T** out) {
    return c.fetch(tag, out) == 0 && *out != nullptr;
}

uint32_t blocksAcross(uint32_t width, uint32_t B) { return (width + B - 1) / B; }

void plainCopy(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

// Bitmap byte -> eight change-map bytes, most significant bit first.
struct UnpackTable {
    uint64_t bytes[256];
    constexpr UnpackTable() : bytes() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned k = 0; k < 8; ++k)
                if (v & (0x80u >> k)) bytes[v] |= uint64_t(1) << (8 * k);
    }
};
constexpr UnpackTable unpackTable;

// Bitmap bits of the first n blocks set in the frame (the bits after block n - 1 are ignored).
uint64_t countChanged(const uint8_t* bitmap, uint32_t n) {
    uint64_t count = 0;
    const uint32_t full = n / 8;
    for (uint32_t i = 0; i < full; ++i) count += std::popcount(unsigned(bitmap[i]));
    if (n % 8) count += std::popcount(unsigned(bitmap[full] & (0xFF00u >> (n % 8))));
    return count;
}

void unpackBitmap(const uint8_t* bitmap, uint32_t n, uint8_t* map) {
    const uint32_t full = n / 8;
    for (uint32_t i = 0; i < full; ++i) std::memcpy(map + 8 * i, &unpackTable.bytes[bitmap[i]], 8);
    for (uint32_t j = full * 8; j < n; ++j) map[j] = (bitmap[j / 8] >> (7 - j % 8)) & 1;
}

// Whether any of n change-map bytes is set, eight at a time: most block rows of a frame that
// changes little have none.
bool anySet(const uint8_t* map, size_t n) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, map + i, 8);
        any |= x;
    }
    for (; i < n; ++i)
        any |= map[i];
    return any != 0;
}

// Eight change-map bytes (each 0 or 1) -> one bitmap byte, the first block in the top bit:
// the multiplier moves byte k's bit to bit 63 - k without two terms meeting.
uint8_t packEight(const uint8_t* map) {
    uint64_t x;
    std::memcpy(&x, map, 8);
    return uint8_t((x * 0x8040201008040201ull) >> 56);
}

} // namespace

qmIFCCCBase::qmIFCCCBase(uint32_t nominalRatio) : nominalRatio_(nominalRatio) {}

qmIFCCCBase::~qmIFCCCBase() {
    destroyThreads();
    contexts_.clear();
}

bool qmIFCCCBase::DrawableContext::create(const BlockFunctionsImpl& geometry, uint32_t bytesPerBlock,
                                          const qmFieldInfo& info) {
    const uint32_t bpp = pixelSize(info.format, info.pixelType());
    const uint64_t bytes = uint64_t(info.width) * info.height * bpp;
    if (bytes == 0 || bytes > qmMaxFrameBytes) return false;
    const uint32_t B = geometry.getBlockWidth();
    const uint64_t n = uint64_t(blocksAcross(info.width, B)) * blocksAcross(info.height, B);
    try {
        std::vector<uint8_t> newFrame(bytes);
        std::vector<uint8_t> newMap(n);
        frame.swap(newFrame);
        changeMap.swap(newMap);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = info.width;
    height = info.height;
    pixelBytes = bpp;
    blockWidth = B;
    blockBytes = bytesPerBlock;
    frameBytes = bytes;
    blocks = uint32_t(n);
    headerSize = geometry.calcDiffSize(info.width, info.height);
    return true;
}

const BlockFunctionsImpl* qmIFCCCBase::geometryFor(const qmFieldInfo& info, uint32_t* blockBytes) const {
    uint32_t codecFormat, codecType;
    registry_.getCodecFormat(&codecFormat, &codecType);
    const uint32_t format = info.format, type = info.pixelType();
    if (codecFormat == 0) {
        codecFormat = format;
        codecType = type;
    }
    ImageFormatingFunctions::M_FormatCompressSpec cspec;
    ImageFormatingFunctions::M_FormatExpandSpec espec;
    ImageFormat f;
    const BlockFunctions* tables = nullptr;
    if (registry_.findCompressSpec(format, type, codecFormat, codecType, &cspec, &f)) tables = cspec.compress;
    else if (registry_.findExpandSpec(codecFormat, codecType, format, type, &espec, &f)) tables = espec.expand;
    if (!tables) return nullptr;
    *blockBytes = tables->geometry().bytesPerBlock();
    return &tables->geometry();
}

size_t qmIFCCCBase::getMaxCompressedSize(const qmParamContainer& params) {
    const qmFieldInfo* info = nullptr;
    if (!params.query(qmTagSizeQuery) || !fetch(params, qmTagSizeQuery, &info)) return 0;
    if (info->tag() != qmFieldInfoTag) return 0;
    uint32_t codecFormat, codecType;
    registry_.getCodecFormat(&codecFormat, &codecType);
    const uint32_t format = info->format, type = info->pixelType();
    ImageFormatingFunctions::M_FormatCompressSpec cspec;
    ImageFormatingFunctions::M_FormatExpandSpec espec;
    ImageFormat f;
    const BlockFunctions* tables = nullptr;
    if (registry_.findCompressSpec(format, type, codecFormat ? codecFormat : 5, codecFormat ? codecType : 2,
                                   &cspec, &f))
        tables = cspec.diff; // the difference function's geometry: 256 bytes a block for 4-byte lossless sources
    else if (registry_.findExpandSpec(codecFormat ? codecFormat : format, codecFormat ? codecType : type, format,
                                      type, &espec, &f))
        tables = espec.expand;
    if (!tables) return 0;
    const BlockFunctionsImpl& g = tables->geometry();
    return size_t(g.calcSize(info->height, info->width) + g.calcDiffSize(info->height, info->width));
}

void qmIFCCCBase::receiveMessage(const qmParamContainer& params) {
    const qmDrawableMessage* message = nullptr;
    const qmFieldInfo* info = nullptr;
    if (!fetch(params, qmTagMessage, &message) || !fetch(*message, qmTagFieldInfo, &info)) return;
    const int32_t id = info->drawable;
    switch (message->kind()) {
    case qmDrawableCreated: {
        uint32_t bytes = 0;
        const BlockFunctionsImpl* g = geometryFor(*info, &bytes);
        if (!g) return;
        auto context = std::make_unique<DrawableContext>();
        if (!context->create(*g, bytes, *info)) return;
        contexts_[id] = std::move(context);
        break;
    }
    case qmDrawableDestroyed:
        contexts_.erase(id);
        break;
    case qmDrawableChanged: {
        auto it = contexts_.find(id);
        if (it == contexts_.end()) return;
        it->second.reset(); // the old buffers go before the new ones are made
        uint32_t bytes = 0;
        const BlockFunctionsImpl* g = geometryFor(*info, &bytes);
        auto context = std::make_unique<DrawableContext>();
        if (g && context->create(*g, bytes, *info)) it->second = std::move(context);
        else contexts_.erase(it);
        break;
    }
    default:
        break;
    }
}

qmIFCCCBase::DrawableContext* qmIFCCCBase::contextFor(int32_t drawable) {
    auto it = contexts_.find(drawable);
    return it == contexts_.end() ? nullptr : it->second.get();
}

unsigned qmIFCCCBase::maxWorkers(CompressState state) const {
    return workerLimit_ ? workerLimit_ : qmGetMaxCompressThreads(state);
}

void qmIFCCCBase::allocateThreads(uint32_t count) {
    if (count != workers_.size()) {
        destroyThreads();
        for (uint32_t i = 0; i < count; ++i) workers_.push_back(std::make_unique<qmIFCCCProcessThread>(i));
        jobs_.assign(count, WorkerJob{});
    }
    for (WorkerJob& job : jobs_) job = WorkerJob{};
}

void qmIFCCCBase::destroyThreads() {
    for (auto& worker : workers_) worker->kill();
    workers_.clear();
    jobs_.clear();
}

void qmIFCCCBase::doThreads() {
    // Worker 0 runs on the caller's thread; a worker whose thread cannot start runs here too.
    const bool compressing = jobs_.front().compressor != nullptr;
    const auto work = compressing ? &qmIFCCCBase::compressWork : &qmIFCCCBase::expandWork;
    std::vector<bool> started(workers_.size(), false);
    for (size_t i = 1; i < workers_.size(); ++i) started[i] = workers_[i]->start(work, &jobs_[i]);
    work(jobs_[0]);
    for (size_t i = 1; i < workers_.size(); ++i) {
        if (started[i]) workers_[i]->waitDone();
        else work(jobs_[i]);
    }
}

// Change detection and compression fused per block: a changed block is compressed while its
// pixels are still in the cache, and the reference copy is updated in the same comparison.
void qmIFCCCBase::compressWork(WorkerJob& job) {
    const uint32_t B = job.blockWidth, S = job.blockBytes, bpp = job.pixelBytes;
    const uint32_t across = blocksAcross(job.width, B);
    const size_t srcStride = job.memory.sourceStride, frameStride = size_t(job.width) * bpp;
    uint8_t* out = job.memory.outputStart;
    uint8_t* map = job.memory.changeMap;
    const auto check = job.diff->checkDiffAndCopy;
    const auto whole = job.compressor->whole;
    const auto partial = job.compressor->partial;
    for (uint32_t row = 0; row < job.rows; row += B) {
        const uint32_t rows = std::min(B, job.rows - row);
        const uint8_t* src = job.memory.input + row * srcStride;
        uint8_t* prev = job.memory.frame + row * frameStride;
        for (uint32_t bx = 0; bx < across; ++bx, ++map) {
            const uint32_t cols = std::min(B, job.width - bx * B);
            const uint8_t* s = src + size_t(bx) * B * bpp;
            const bool changed = check(s, srcStride, cols, rows, prev + size_t(bx) * B * bpp, frameStride);
            *map = changed;
            if (!changed) continue;
            if (rows == B && cols == B) whole(s, srcStride, out);
            else partial(s, rows, cols, srcStride, out);
            out += S;
        }
    }
    job.memory.outputCursor = out;
}

// Expansion, filtering and the copy to the target fused per block row, so that each row of
// the frame buffer is still in the cache when it is copied out.
void qmIFCCCBase::expandWork(WorkerJob& job) {
    const uint32_t B = job.blockWidth, S = job.blockBytes, bpp = job.pixelBytes;
    const uint32_t across = blocksAcross(job.width, B);
    const size_t rowBytes = size_t(job.width) * bpp;
    const uint8_t* in = job.memory.input;
    const uint8_t* map = job.memory.changeMap;
    const auto whole = job.expander->whole;
    const auto partial = job.expander->partial;
    const FilterFunctions* filter = job.filter;
    for (uint32_t row = 0; row < job.rows; row += B, map += across) {
        const uint32_t rows = std::min(B, job.rows - row);
        uint8_t* fb = job.memory.frame + row * rowBytes;
        // The blocks this row writes: the changed ones and, with a filter, those that read a
        // changed neighbour's samples.
        const bool anyChanged = anySet(map, across);
        const uint8_t* touched = map;
        bool anyTouched = anyChanged;
        if (filter) {
            uint8_t* reached = job.touched.data();
            const uint8_t* above = row > 0 ? map - across : nullptr;
            anyTouched = false;
            for (uint32_t bx = 0; bx < across; ++bx) {
                reached[bx] = map[bx] || (above && above[bx]) || (bx > 0 && map[bx - 1]) ||
                              (above && bx > 0 && above[bx - 1]);
                anyTouched |= reached[bx] != 0;
            }
            touched = reached;
        }
        // A row that nothing reaches is already in the kept target.
        if (job.changedOnly && !anyTouched) continue;
        uint32_t bx = anyChanged ? 0 : across;
        if (anyChanged && job.expander->row && rows == B) {
            // Whole blocks up to the last column, which may be cut by the right edge.
            const uint32_t wholeBlocks = job.width / B;
            in = job.expander->row(in, S, map, wholeBlocks, fb, size_t(B) * bpp, rowBytes, job.format);
            bx = wholeBlocks;
        }
        for (; bx < across; ++bx) {
            if (!map[bx]) continue;
            const uint32_t cols = std::min(B, job.width - bx * B);
            uint8_t* d = fb + size_t(bx) * B * bpp;
            if (rows == B && cols == B) whole(in, d, rowBytes, job.format);
            else partial(in, d, rows, cols, rowBytes, job.format);
            in += S;
        }
        if (filter && anyTouched) {
            for (uint32_t bx = 0; bx < across; ++bx) {
                if (!touched[bx]) continue;
                const uint32_t cols = std::min(B, job.width - bx * B);
                uint8_t* d = fb + size_t(bx) * B * bpp;
                if (rows == B && cols == B) filter->whole(d, row, bx * B, rowBytes, job.format);
                else filter->partial(d, row, bx * B, rowBytes, job.format, rows, cols);
            }
        }
        auto targetRow = [&](uint32_t r) {
            return job.memory.target +
                   size_t(job.memory.flip ? job.rows - 1 - (row + r) : row + r) * rowBytes;
        };
        if (job.changedOnly) {
            // The target holds the previous frame: only runs of written blocks go out.
            for (uint32_t bx = 0; bx < across;) {
                if (!touched[bx]) {
                    ++bx;
                    continue;
                }
                uint32_t end = bx;
                while (end < across && touched[end])
                    ++end;
                const size_t from = size_t(bx) * B * bpp;
                const size_t bytes = std::min<size_t>(size_t(end) * B * bpp, rowBytes) - from;
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(targetRow(r) + from, fb + r * rowBytes + from, bytes);
                bx = end;
            }
        } else {
            const auto copy = job.stream ? &qmStreamCopy : &plainCopy;
            if (!job.memory.flip) {
                copy(targetRow(0), fb, rows * rowBytes);
            } else {
                for (uint32_t r = 0; r < rows; ++r)
                    copy(targetRow(r), fb + r * rowBytes, rowBytes);
            }
        }
    }
    // Non-temporal stores are weakly ordered: make them visible before the caller is told.
    if (job.stream) std::atomic_thread_fence(std::memory_order_seq_cst);
}

size_t qmIFCCCBase::compress(const qmQueryContainer& in, const qmQueryContainer& out) {
    const qmFieldInfo *inInfo = nullptr, *outInfo = nullptr;
    const void *source = nullptr, *target = nullptr;
    const qmImageLayout *inLayout = nullptr, *outLayout = nullptr;
    if (!fetch(in, qmTagFieldInfo, &inInfo) || !fetch(in, qmTagBuffer, &source) ||
        !fetch(in, qmTagLayout, &inLayout) || !fetch(out, qmTagFieldInfo, &outInfo) ||
        !fetch(out, qmTagBuffer, &target) || !fetch(out, qmTagLayout, &outLayout))
        return 0;
    ImageFormatingFunctions::M_FormatCompressSpec spec;
    ImageFormat format;
    const uint32_t inType = inInfo->pixelType();
    if (!registry_.findCompressSpec(inInfo->format, inType, outInfo->format, outInfo->pixelType(), &spec, &format)) {
        uint32_t cf, ct;
        registry_.getCodecFormat(&cf, &ct);
        if (cf == 0) {
            cf = inInfo->format;
            ct = inType;
        }
        if (!registry_.findCompressSpec(inInfo->format, inType, cf, ct, &spec, &format)) return 0;
    }
    DrawableContext* ctx = contextFor(inInfo->drawable);
    if (!ctx) return 0;
    // The reference image was laid out from the drawable's description; a frame of another
    // size or pixel size would run outside it.
    if (inInfo->width != ctx->width || inInfo->height != ctx->height || format.srcBytes != ctx->pixelBytes ||
        spec.compress->geometry().getBlockWidth() != ctx->blockWidth)
        return 0;
    const uint32_t B = ctx->blockWidth, S = ctx->blockBytes, H = ctx->headerSize;
    uint64_t capacity = 0;
    if (out.fetchSize(qmTagDataSize, &capacity) == 0 && capacity < H + uint64_t(ctx->blocks) * S) return 0;

    const size_t srcRowBytes =
        inLayout->stride > 0 ? size_t(inLayout->stride) : size_t(ctx->width) * ctx->pixelBytes;
    const BandSplit split = splitBands(ctx->height, B, maxWorkers(qmCompressing));
    const uint32_t across = blocksAcross(ctx->width, B);
    const size_t blocksPerBand = size_t(across) * ((split.bandRows + B - 1) / B);
    uint8_t* output = static_cast<uint8_t*>(const_cast<void*>(target));
    allocateThreads(split.workers);
    for (uint32_t i = 0; i < split.workers; ++i) {
        WorkerJob& job = jobs_[i];
        job.diff = spec.diff;
        job.compressor = spec.compress;
        job.format = format;
        job.width = ctx->width;
        job.rows = split.rowsOf(i, ctx->height);
        job.pixelBytes = ctx->pixelBytes;
        job.blockBytes = S;
        job.blockWidth = B;
        job.memory.outputStart = job.memory.outputCursor = output + H + i * blocksPerBand * S;
        job.memory.input = static_cast<const uint8_t*>(source) + size_t(i) * split.bandRows * srcRowBytes;
        job.memory.changeMap = ctx->changeMap.data() + i * blocksPerBand;
        job.memory.frame = ctx->frame.data() + size_t(i) * split.bandRows * ctx->width * ctx->pixelBytes;
        job.memory.sourceStride = srcRowBytes;
    }
    doThreads();

    // The bitmap, most significant bit first; the bits after the last block stay 0.
    std::memset(output, 0, H);
    const uint8_t* map = ctx->changeMap.data();
    const uint32_t full = ctx->blocks / 8;
    for (uint32_t i = 0; i < full; ++i) output[4 + i] = packEight(map + 8 * i);
    for (uint32_t j = full * 8; j < ctx->blocks; ++j) output[4 + j / 8] |= uint8_t(map[j] << (7 - j % 8));
    const size_t changed = countChanged(output + 4, ctx->blocks);
    if (changed == 0) {
        output[0] = 1; // nothing changed: the frame is the 4-byte header alone
        return 4;
    }
    // Each worker wrote into its own region; close the gaps in worker order.
    uint8_t* end = output + H;
    for (const WorkerJob& job : jobs_) {
        const size_t n = size_t(job.memory.outputCursor - job.memory.outputStart);
        if (job.memory.outputStart != end) std::memmove(end, job.memory.outputStart, n);
        end += n;
    }
    return H + changed * S;
}

void qmIFCCCBase::expand(const qmQueryContainer& in, const qmQueryContainer& out) {
    const void* statusAddress = nullptr;
    uint32_t* status = nullptr;
    if (fetch(out, qmTagStatus, &statusAddress)) {
        status = static_cast<uint32_t*>(const_cast<void*>(statusAddress));
        *status = 1;
    }
    const qmFieldInfo *inInfo = nullptr, *outInfo = nullptr;
    const void *frameData = nullptr, *target = nullptr;
    const qmImageLayout *inLayout = nullptr, *outLayout = nullptr;
    uint64_t size = 0;
    if (!fetch(in, qmTagFieldInfo, &inInfo) || !fetch(in, qmTagBuffer, &frameData) ||
        !fetch(in, qmTagLayout, &inLayout) || in.fetchSize(qmTagDataSize, &size) != 0 ||
        !fetch(out, qmTagFieldInfo, &outInfo) || !fetch(out, qmTagBuffer, &target) ||
        !fetch(out, qmTagLayout, &outLayout))
        return;
    ImageFormatingFunctions::M_FormatExpandSpec spec;
    ImageFormat format;
    const uint32_t outType = outInfo->pixelType();
    if (!registry_.findExpandSpec(inInfo->format, inInfo->pixelType(), outInfo->format, outType, &spec, &format)) {
        uint32_t cf, ct;
        registry_.getCodecFormat(&cf, &ct);
        if (cf == 0) {
            cf = outInfo->format;
            ct = outType;
        }
        if (!registry_.findExpandSpec(cf, ct, outInfo->format, outType, &spec, &format)) return;
    }
    DrawableContext* ctx = contextFor(inInfo->drawable);
    if (!ctx) return;
    ImageFormatingFunctions::fillColourTables(&format);
    if (outInfo->width != ctx->width || outInfo->height != ctx->height || format.dstBytes != ctx->pixelBytes ||
        spec.expand->geometry().getBlockWidth() != ctx->blockWidth)
        return;
    uint64_t capacity = 0;
    if (out.fetchSize(qmTagDataSize, &capacity) == 0 && capacity < ctx->frameBytes) return;
    uint64_t changedOnlyFlag = 0;
    const bool changedOnly =
        out.fetchSize(qmTagChangedOnly, &changedOnlyFlag) == 0 && changedOnlyFlag != 0;

    // Everything about the frame is checked before anything is written.
    const uint8_t* frame = static_cast<const uint8_t*>(frameData);
    const uint32_t B = ctx->blockWidth, S = ctx->blockBytes, H = ctx->headerSize;
    if (size < 4 || frame[0] > 1) return;
    const bool noChange = frame[0] == 1;
    uint64_t changed = 0;
    if (!noChange) {
        if (size < H) return;
        changed = countChanged(frame + 4, ctx->blocks);
        if (size - H < changed * S) return;
    }
    if (changedOnly && changed == 0) {
        // The target already holds this picture: nothing to write, no worker to wake.
        if (status) *status = 0;
        return;
    }

    const BandSplit split = splitBands(ctx->height, B, maxWorkers(qmExpanding));
    const uint32_t across = blocksAcross(ctx->width, B);
    const size_t blocksPerBand = size_t(across) * ((split.bandRows + B - 1) / B);
    uint8_t* map = ctx->changeMap.data();
    if (noChange) std::memset(map, 0, ctx->blocks);
    else unpackBitmap(frame + 4, ctx->blocks, map);

    const bool flip = (inLayout->topDown != 0) != (outLayout->topDown != 0);
    const size_t rowBytes = size_t(ctx->width) * ctx->pixelBytes;
    const size_t bandBytes = split.bandRows * rowBytes;
    uint8_t* output = static_cast<uint8_t*>(const_cast<void*>(target));
    allocateThreads(split.workers);
    const uint8_t* input = frame + H;
    for (uint32_t i = 0; i < split.workers; ++i) {
        WorkerJob& job = jobs_[i];
        const bool last = i + 1 == split.workers;
        job.expander = spec.expand;
        job.filter = spec.filter;
        job.format = format;
        job.width = ctx->width;
        job.rows = split.rowsOf(i, ctx->height);
        job.pixelBytes = ctx->pixelBytes;
        job.blockBytes = S;
        job.blockWidth = B;
        job.memory.input = input;
        job.memory.changeMap = map + i * blocksPerBand;
        job.memory.frame = ctx->frame.data() + i * bandBytes;
        job.memory.flip = flip;
        job.changedOnly = changedOnly;
        job.touched.resize(across);
        // Streaming stores pay off for whole bands, not for the pieces of a changed-only write.
        job.stream = !changedOnly && qmCodecFastPath() && ctx->frameBytes >= qmStreamTargetBytes;
        job.memory.target = !flip ? output + i * bandBytes
                            : last ? output
                                   : output + ctx->frameBytes - (i + 1) * bandBytes;
        if (!noChange && !last) {
            size_t k = 0;
            for (size_t j = 0; j < blocksPerBand; ++j) k += job.memory.changeMap[j];
            input += k * S;
        }
    }
    doThreads();
    if (status) *status = 0;
}
