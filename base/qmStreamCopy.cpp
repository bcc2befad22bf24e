#include "qmStreamCopy.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// SSE2, which every x86-64 has, through intrinsics that g++ and clang compile alike. Not fenced.
void streamRow(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__SSE2__)
    size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    if (head > n) head = n;
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    n -= head;
    for (; n >= 64; n -= 64, dst += 64, src += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    for (; n >= 16; n -= 16, dst += 16, src += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
#endif
    std::memcpy(dst, src, n);
}

// Non-temporal stores are weakly ordered: fence them before another thread reads the copy.
void fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
} // namespace

void qmStreamCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    streamRow(dst, src, n);
    fence();
}

void qmStreamCopyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, size_t rowBytes,
                      int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) streamRow(dst + row * dstStride, src + row * srcStride, rowBytes);
    fence();
}
