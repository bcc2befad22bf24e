#include "qmWindowCursor.h"

#include "qmMessage.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Rows 1 to 18 of the arrow (AND, XOR); all other rows are FFFFFFFF and 00000000.
const uint32_t arrowRows[18][2] = {
    {0xFFFFFFF9, 0x00000006}, {0xFFFFFFF1, 0x0000000A}, {0xFFFFFFE1, 0x00000012},
    {0xFFFFFFC1, 0x00000022}, {0xFFFFFF81, 0x00000042}, {0xFFFFFF01, 0x00000082},
    {0xFFFFFE01, 0x00000102}, {0xFFFFFC01, 0x00000202}, {0xFFFFF801, 0x00000402},
    {0xFFFFF001, 0x00000F02}, {0xFFFFFF01, 0x00000082}, {0xFFFFFE11, 0x0000012A},
    {0xFFFFFE19, 0x00000126}, {0xFFFFFC3D, 0x00000242}, {0xFFFFFC3F, 0x00000240},
    {0xFFFFF87F, 0x00000480}, {0xFFFFF87F, 0x00000480}, {0xFFFFFCFF, 0x00000300},
};

void putRow(std::array<uint8_t, 256>& masks, int offset, int row, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        masks[size_t(offset) + size_t(row) * 4 + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// "%d" as the hot-spot variables are read: a value that is not a number changes nothing.
void readNumber(const char* name, int32_t& value) {
    const char* text = std::getenv(name);
    int n = 0;
    if (text && std::sscanf(text, "%d", &n) == 1) value = n;
}

} // namespace

qmWindowCursor qmWindowCursor::builtIn() {
    qmWindowCursor c;
    for (int row = 0; row < 32; ++row) {
        bool listed = row >= 1 && row <= 18;
        putRow(c.masks, 0, row, listed ? arrowRows[row - 1][0] : 0xFFFFFFFF);
        putRow(c.masks, 128, row, listed ? arrowRows[row - 1][1] : 0);
    }
    return c;
}

qmWindowCursor qmWindowCursor::load() {
    qmWindowCursor c = builtIn();
    const char* path = std::getenv("QM_CURSOR");
    if (!path || !*path) return c;
    qmMessage(qmNotice, "QM_CURSOR is set to %s", path);
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        qmMessage(qmWarning, "File %s could not be found", path);
        return c;
    }
    // A one-bit bitmap file: file and information headers and two palette entries, then the
    // masks. A short file leaves the bytes it lacks as built in.
    if (std::fseek(f, 62, SEEK_SET) == 0) {
        uint8_t data[256];
        size_t n = std::fread(data, 1, sizeof data, f);
        for (size_t i = 0; i < n; ++i) c.masks[i] = data[i];
    }
    std::fclose(f);
    readNumber("QM_CURSOR_X", c.hotX);
    readNumber("QM_CURSOR_Y", c.hotY);
    return c;
}

void qmWindowCursor::bitmaps(uint8_t source[128], uint8_t mask[128]) const {
    for (int i = 0; i < 128; ++i) {
        uint8_t a = masks[size_t(i)], x = masks[128 + size_t(i)];
        source[i] = uint8_t(~a & x);
        mask[i] = uint8_t(~(a & ~x));
    }
}
