#pragma once

#include <cstddef>
#include <cstdint>

// Copies at least this large are written with cache-bypassing stores: the image would not stay in
// the cache anyway, and the stores then need not read the target lines first.
inline constexpr uint64_t qmStreamCopyMinBytes = uint64_t(4) << 20;

// Copies n bytes to memory that is not read again soon, with non-temporal stores where the
// processor has them (plain memcpy elsewhere). The stores are fenced before it returns, so the
// copy is visible to whichever thread is told about it next.
void qmStreamCopy(uint8_t* dst, const uint8_t* src, size_t n);

// The same for rows apart by their strides, fenced once at the end.
void qmStreamCopyRows(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, size_t rowBytes,
                      int32_t rows);
