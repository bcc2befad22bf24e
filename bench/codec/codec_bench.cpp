// Frame compress and expand of every codec on 1920 x 1080 BGRA images, against a cold memcpy
// of the same output measured in the same run. Expansion writes BGRA, or RGBA for the lossless
// codec, which has no BGRA target (the layout a client on a BGRA display asks it for).
//
// Targets and memcpy destinations rotate through a pool larger than twice the last-level
// cache, as a client's pipeline buffers do, so that neither side writes into a warm cache.
#include "codec_bench_images.h"
#include "qmCodecCall.h"
#include "qmCodecs.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t W = 1920, H = 1080;
constexpr size_t frameBytes = size_t(W) * H * 4;
constexpr int32_t drawable = 1;

// Buffers enough to exceed twice the last-level cache, touched once so no page faults remain.
class BufferPool {
public:
    static BufferPool& instance() {
        static BufferPool pool;
        return pool;
    }
    uint8_t* next() {
        uint8_t* b = buffers_[index_].get();
        index_ = (index_ + 1) % buffers_.size();
        return b;
    }
    size_t count() const { return buffers_.size(); }

private:
    BufferPool() {
        long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (cache <= 0) cache = 64L << 20;
        const size_t n = std::clamp<size_t>(2 * size_t(cache) / frameBytes + 2, 8, 160);
        for (size_t i = 0; i < n; ++i) {
            buffers_.emplace_back(new uint8_t[frameBytes]);
            std::memset(buffers_.back().get(), int(i), frameBytes);
        }
    }
    std::vector<std::unique_ptr<uint8_t[]>> buffers_;
    size_t index_ = 0;
};

enum Content { Desktop = 0, Photo = 1 };
enum Change { All = 0, Tenth = 1, None = 2 };

// Two images that differ in every block (All), in a tenth of the blocks (Tenth), or not at all.
struct ImagePair {
    std::vector<uint8_t> a, b;
};
const ImagePair& images(Content content, Change change) {
    static ImagePair cache[2][3];
    ImagePair& p = cache[content][change];
    if (p.a.empty()) {
        p.a = content == Desktop ? desktopImage(W, H) : photoImage(W, H);
        p.b = p.a;
        if (change == All) changeBlocks(p.b, W, H, 1.0, 17);
        if (change == Tenth) changeBlocks(p.b, W, H, 0.1, 17);
    }
    return p;
}

enum Codec { Ccc = 0, Icc = 1, Llc = 2, Sccc = 3, Sicc = 4 };
const char* const codecNames[] = {"8:1", "4:1", "lossless", "32:1", "16:1"};

std::unique_ptr<qmIFCCCBase> makeCodec(Codec c) {
    switch (c) {
    case Ccc: return std::make_unique<qmIFCCC>();
    case Icc: return std::make_unique<qmIFICC>();
    case Llc: return std::make_unique<qmIFLLC>();
    case Sccc: return std::make_unique<qmIFSCCC>();
    default: return std::make_unique<qmIFSICC>();
    }
}

struct Compressor {
    std::unique_ptr<qmIFCCCBase> owned;
    qmIFCCCBase& codec;
    qmFieldInfo source{drawable, 10, 2, W, H}, packed{drawable, 5, 2, W, H};
    qmImageLayout layout{0, true};
    std::vector<uint8_t> out;
    Compressor(Codec c, unsigned workers) : owned(makeCodec(c)), codec(*owned) {
        codec.setWorkerLimit(workers);
        qmSendDrawableMessage(codec, qmDrawableCreated, source);
        // Room for the largest frame any codec writes for this image (the lossless codec's
        // every block, 3 bytes a pixel), rather than the far larger advertised bound.
        out.resize(frameBytes + 65536);
    }
    size_t run(const std::vector<uint8_t>& pixels) {
        qmQueryContainer in, o;
        qmAddImage(in, source, pixels.data(), layout);
        qmAddImage(o, packed, out.data(), layout);
        return codec.compress(in, o);
    }
};

void BM_Compress(benchmark::State& state) {
    const auto codec = Codec(state.range(0));
    const auto content = Content(state.range(1));
    const auto change = Change(state.range(2));
    const unsigned workers = unsigned(state.range(3));
    const ImagePair& p = images(content, change);
    Compressor c(codec, workers);
    c.run(p.a);
    bool flip = false;
    size_t bytes = 0;
    for (auto _ : state) {
        flip = !flip;
        bytes = c.run(flip ? p.b : p.a);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    state.counters["frame_bytes"] = double(bytes);
    state.SetLabel(codecNames[codec]);
}

void BM_Expand(benchmark::State& state) {
    const auto codecKind = Codec(state.range(0));
    const auto content = Content(state.range(1));
    const auto change = Change(state.range(2));
    const unsigned workers = unsigned(state.range(3));
    // Kept: one target that keeps the last frame, written with the changed-only tag (the way a
    // window's own surface would be); otherwise a fresh pooled target, written whole.
    const bool kept = state.range(4) != 0;
    const ImagePair& p = images(content, change);
    // The frames of a, b, a, ...: after the first, each one changes the same blocks back.
    Compressor c(codecKind, 1);
    std::vector<uint8_t> first(c.out.begin(), c.out.begin() + long(c.run(p.a)));
    std::vector<uint8_t> toB(c.out.begin(), c.out.begin() + long(c.run(p.b)));
    std::vector<uint8_t> toA(c.out.begin(), c.out.begin() + long(c.run(p.a)));

    auto owned = makeCodec(codecKind);
    qmIFCCCBase& codec = *owned;
    codec.setWorkerLimit(workers);
    const uint32_t targetFormat = codecKind == Llc ? 5 : 10;
    qmFieldInfo packed(drawable, 5, 2, W, H), target(drawable, targetFormat, 2 | qmPixelTypeTarget, W, H);
    qmSendDrawableMessage(codec, qmDrawableCreated, target);
    qmImageLayout layout(0, true);
    BufferPool& pool = BufferPool::instance();
    uint8_t* keptTarget = pool.next();
    auto expand = [&](const std::vector<uint8_t>& frame) {
        qmQueryContainer in, o;
        qmAddImage(in, packed, frame.data(), layout, frame.size());
        qmAddImage(o, target, kept ? keptTarget : pool.next(), layout);
        if (kept) o.addSize(qmTagChangedOnly, 1);
        codec.expand(in, o);
    };
    expand(first);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        expand(flip ? toB : toA);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    state.counters["frame_bytes"] = double(toB.size());
    state.SetLabel(codecNames[codecKind]);
}

// The baseline: one cold memcpy of the 8.3 MB output image per iteration.
void BM_ColdMemcpy(benchmark::State& state) {
    BufferPool& pool = BufferPool::instance();
    for (auto _ : state) {
        uint8_t* src = pool.next();
        uint8_t* dst = pool.next();
        std::memcpy(dst, src, frameBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes));
    state.counters["buffers"] = double(pool.count());
}

// Codec 0 8:1, 1 4:1, 2 lossless, 3 32:1, 4 16:1.
void contentArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "photo", "change", "workers"});
    for (int codec : {Ccc, Icc, Llc, Sccc, Sicc})
        for (int content : {Desktop, Photo})
            for (int change : {All, Tenth, None})
                for (int workers : {1, 2}) b->Args({codec, content, change, workers});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The expand cases, each into fresh targets and into a kept one.
void expandArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "photo", "change", "workers", "kept"});
    for (int codec : {Ccc, Icc, Llc, Sccc, Sicc})
        for (int content : {Desktop, Photo})
            for (int change : {All, Tenth, None})
                for (int workers : {1, 2})
                    for (int kept : {0, 1})
                        b->Args({codec, content, change, workers, kept});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ColdMemcpy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expand)->Apply(expandArgs);
BENCHMARK(BM_Compress)->Apply(contentArgs);

// QM_BENCH_PORTABLE=1 measures the portable block functions and the plain target copy.
int main(int argc, char** argv) {
    const char* portable = std::getenv("QM_BENCH_PORTABLE");
    if (portable && *portable && *portable != '0') qmCodecSetFastPath(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("block functions", qmCodecFastPath() ? "vector" : "portable");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
