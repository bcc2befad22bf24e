#include "qmZlib.h"

#include <atomic>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <zlib.h>

namespace {

std::atomic<qmInflateEngine> engine_{qmInflateEngine::Libdeflate};

// One decompressor per thread: libdeflate objects must not be shared between threads, and each
// pipeline stage inflates on one thread only.
libdeflate_decompressor* decompressor() {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    return d.get();
}

// One compressor per thread and level: allocating one costs far more than a small deflate.
libdeflate_compressor* compressor(int level) {
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> c;
    thread_local int cLevel = -1;
    if (!c || cLevel != level) {
        c.reset(libdeflate_alloc_compressor(level));
        if (!c) throw std::bad_alloc();
        cLevel = level;
    }
    return c.get();
}

qmInflateResult inflateZlib(const uint8_t* in, size_t inSize, uint8_t* out, size_t length) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) throw std::bad_alloc();
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = uInt(inSize);
    s.next_out = out;
    s.avail_out = uInt(length);
    int rc = inflate(&s, Z_FINISH);
    const size_t produced = length - s.avail_out;
    qmInflateResult r = qmInflateResult::BadData;
    if (rc == Z_STREAM_END) {
        r = produced == length ? qmInflateResult::Ok : qmInflateResult::Short;
    } else if (rc == Z_BUF_ERROR && s.avail_out == 0) {
        // The output is full; one more byte of room tells a longer stream from an exact one
        // whose end marker has not been read yet.
        uint8_t extra;
        s.next_out = &extra;
        s.avail_out = 1;
        rc = inflate(&s, Z_FINISH);
        r = rc == Z_STREAM_END && s.avail_out == 1 ? qmInflateResult::Ok
            : s.avail_out == 0                      ? qmInflateResult::Long
                                                    : qmInflateResult::BadData;
    }
    inflateEnd(&s);
    return r;
}

} // namespace

const char* qmInflateResultText(qmInflateResult r) {
    switch (r) {
    case qmInflateResult::Ok: return "ok";
    case qmInflateResult::Short: return "short data";
    case qmInflateResult::Long: return "more data than announced";
    case qmInflateResult::BadData: return "data error";
    }
    return "data error";
}

qmInflateResult qmInflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t length) {
    if (engine_.load(std::memory_order_relaxed) == qmInflateEngine::Zlib && inSize <= UINT32_MAX &&
        length <= UINT32_MAX)
        return inflateZlib(in, inSize, out, length);
    size_t produced = 0;
    switch (libdeflate_zlib_decompress(decompressor(), in, inSize, out, length, &produced)) {
    case LIBDEFLATE_SUCCESS: return produced == length ? qmInflateResult::Ok : qmInflateResult::Short;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return qmInflateResult::Long;
    default: return qmInflateResult::BadData;
    }
}

void qmDeflateAppend(const uint8_t* in, size_t size, int level, std::vector<uint8_t>& out) {
    libdeflate_compressor* c = compressor(level);
    const size_t at = out.size();
    out.resize(at + libdeflate_zlib_compress_bound(c, size));
    const size_t written = libdeflate_zlib_compress(c, in, size, out.data() + at, out.size() - at);
    // The bound always suffices, so nothing written means a broken library, not bad input.
    if (written == 0) throw std::bad_alloc();
    out.resize(at + written);
}

void qmSetInflateEngine(qmInflateEngine engine) { engine_.store(engine); }
qmInflateEngine qmGetInflateEngine() { return engine_.load(); }
