// zlib streams of the image and window-contents paths: inflation to an exact announced length and
// deflation, both on libdeflate (whole buffers in one call, no streaming state to carry).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class qmInflateResult {
    Ok,       // exactly the announced length
    Short,    // a complete stream that yields fewer bytes
    Long,     // the stream yields more bytes than announced
    BadData,  // not a valid zlib stream (truncated, damaged or a wrong checksum)
};

// Text for a Warning about a refused channel.
const char* qmInflateResultText(qmInflateResult r);

// Inflates the zlib stream in [in, in + inSize) into exactly length bytes at out.
qmInflateResult qmInflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t length);

// Appends the zlib stream of [in, in + size) at the given level (1 fastest .. 12 smallest) to out.
void qmDeflateAppend(const uint8_t* in, size_t size, int level, std::vector<uint8_t>& out);

// The inflater behind qmInflateExact. The classic library stays selectable so that a benchmark
// can compare the two on the same stream in one process; programs keep the default.
enum class qmInflateEngine { Libdeflate, Zlib };
void qmSetInflateEngine(qmInflateEngine engine);
qmInflateEngine qmGetInflateEngine();
