// Rounding a size up to a multiple of eight: where buffers lay records or image channels one
// after another, each starts on an 8-byte boundary so that any field of it reads aligned.
#pragma once
#include <cstddef>

constexpr size_t qmRoundUp8(size_t n) {
    return (n + 7) & ~size_t(7);
}
