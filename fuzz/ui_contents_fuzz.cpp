// Window contents from the UI connection (raw, run-length, zlib): a decoder must refuse what
// does not fill its rectangle exactly, without reading past its input, and what it accepts is
// exactly the rectangle's size.
#include "qmUiContents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Header: encoding (0..3: raw, run-length, zlib, unknown), bytes per pixel (1..4), width
    // and height up to 255 each; the rest is the entry's data, in a buffer of exactly its size.
    const uint32_t encoding = data[0] % 4;
    const int32_t bytesPerPixel = 1 + data[1] % 4;
    const int32_t width = data[2], height = data[3];
    std::vector<uint8_t> entry(data + 4, data + size);
    std::vector<uint8_t> out;
    const bool ok = qmDecodeUiContents(encoding, entry.empty() ? nullptr : entry.data(), entry.size(), width,
                                       height, bytesPerPixel, out);
    if (ok && out.size() != size_t(width) * size_t(height) * size_t(bytesPerPixel)) std::abort();
    // Touch every byte handed out, so that the sanitizers see any that were never written.
    volatile uint8_t sum = 0;
    for (uint8_t b : out) sum = uint8_t(sum + b);
    return 0;
}
