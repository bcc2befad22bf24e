#include "qmUiContents.h"

#include "qmRPCBuffer.h"
#include "qmZlib.h"

#include <cstring>

bool qmDecodeUiContents(uint32_t encoding, const uint8_t* data, size_t size, int32_t width,
                        int32_t height, int32_t bytesPerPixel, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t bytes = pixels * uint64_t(bytesPerPixel);
    if (bytes > (256ull << 20)) return false;
    if (size > 0 && !data) return false;
    std::vector<uint8_t> image;
    switch (encoding) {
    case 0: // raw
        if (size < bytes) return false;
        image.assign(data, data + bytes);
        break;
    case 1: { // run-length on 4-byte pixels, row by row
        if (bytesPerPixel != 4) return false;
        image.resize(size_t(bytes));
        size_t in = 0;
        uint8_t* dst = image.data();
        for (int32_t row = 0; row < height; ++row) {
            int32_t covered = 0;
            while (covered < width) {
                if (in >= size) return false;
                uint8_t c = data[in++];
                int32_t n = (c & 0x7F) + 1;
                if (covered + n > width) return false; // a run past the row end
                bool literal = c & 0x80;
                size_t need = literal ? size_t(n) * 4 : 4;
                if (size - in < need) return false;
                for (int32_t i = 0; i < n; ++i)
                    std::memcpy(dst + size_t(covered + i) * 4, data + in + (literal ? i * 4 : 0),
                                4);
                in += need;
                covered += n;
            }
            dst += size_t(width) * 4;
        }
        break;
    }
    case 2: { // zlib
        qmWireReader reader(data, size);
        uint32_t length = 0;
        if (bytesPerPixel != 4 || !reader.getU32LE(&length)) return false;
        const uint8_t* deflated = reader.getBytes(length);
        if (!deflated) return false;
        image.resize(size_t(bytes));
        if (qmInflateExact(deflated, length, image.data(), size_t(bytes)) != qmInflateResult::Ok)
            return false;
        break;
    }
    default:
        image.assign(size_t(bytes), 0);
        break;
    }
    out.swap(image);
    return true;
}
