#include "qmPixelFormat.h"

#include <bit>

namespace {

struct Row {
    int bytes;
    int bits;
    uint32_t order1[3];
    uint32_t order0[3];
    qmCodecFormat codec;
};

// Index n - 1. "x" bytes carry no colour.
const Row rows[10] = {
    {3, 24, {0xFF0000, 0xFF00, 0xFF}, {0xFF, 0xFF00, 0xFF0000}, {4, 2}},                 // R G B
    {3, 24, {0xFF, 0xFF00, 0xFF0000}, {0xFF0000, 0xFF00, 0xFF}, {8, 2}},                 // B G R
    {4, 32, {0xFF000000, 0xFF0000, 0xFF00}, {0xFF, 0xFF00, 0xFF0000}, {5, 2}},           // R G B x
    {4, 32, {0xFF, 0xFF00, 0xFF0000}, {0xFF000000, 0xFF0000, 0xFF00}, {9, 2}},           // x B G R
    {2, 16, {0xF800, 0x7E0, 0x1F}, {0xF800, 0x7E0, 0x1F}, {4, 14}},                      // 5-6-5 red high
    {2, 16, {0x1F, 0x7E0, 0xF800}, {0x1F, 0x7E0, 0xF800}, {8, 14}},                      // 5-6-5 blue high
    {2, 15, {0xF800, 0x7C0, 0x3E}, {0xF800, 0x7C0, 0x3E}, {5, 11}},                      // 5-5-5-1 red high
    {2, 15, {0x1F, 0x3E0, 0x7C00}, {0x1F, 0x3E0, 0x7C00}, {9, 11}},                      // 1-5-5-5 blue high
    {4, 32, {0xFF0000, 0xFF00, 0xFF}, {0xFF00, 0xFF0000, 0xFF000000}, {7, 2}},           // x R G B
    {4, 32, {0xFF00, 0xFF0000, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF}, {10, 2}},          // B G R x
};

int resolvedOrder(int order) { return order < 0 ? qmHostByteOrder : (order == 1 ? 1 : 0); }

bool masksMatch(const qmPixelFormat& f, const uint32_t m[3]) {
    return f.redMask == m[0] && f.greenMask == m[1] && f.blueMask == m[2];
}

uint32_t mirror(uint32_t mask, int bits) {
    if (mask == 0) return 0;
    int s = std::countr_zero(mask);
    int w = std::popcount(mask);
    int to = bits - w - s;
    if (to < 0 || to >= 32) return 0;
    return uint32_t((uint64_t(1) << w) - 1) << to;
}

} // namespace

qmPixelFormat buildFormat(int n, int order) {
    qmPixelFormat f;
    if (n < 1 || n > 10) return f;
    const Row& row = rows[n - 1];
    int o = resolvedOrder(order);
    const uint32_t* m = o == 1 ? row.order1 : row.order0;
    f.redMask = m[0];
    f.greenMask = m[1];
    f.blueMask = m[2];
    f.bytesPerPixel = row.bytes;
    f.bitsPerPixel = row.bits;
    f.byteOrder = o;
    return f;
}

int classify(const qmPixelFormat& f) {
    int o = resolvedOrder(f.byteOrder);
    auto matches = [&](int n, int bits) {
        const Row& row = rows[n - 1];
        return f.bitsPerPixel == bits && masksMatch(f, o == 1 ? row.order1 : row.order0);
    };
    switch (f.bytesPerPixel) {
    case 4:
        for (int n : {9, 10, 4, 3})
            if (matches(n, 32)) return n;
        return 0;
    case 3:
        for (int n : {1, 2})
            if (matches(n, 24)) return n;
        return 0;
    case 2:
        for (int n : {5, 6})
            if (matches(n, 16)) return n;
        for (int n : {7, 8})
            if (matches(n, 15)) return n;
        return 0;
    default:
        return 0;
    }
}

qmPixelFormat toHostOrder(const qmPixelFormat& f) {
    if (resolvedOrder(f.byteOrder) == qmHostByteOrder) return f;
    qmPixelFormat h = f;
    h.byteOrder = qmHostByteOrder;
    if (f.bytesPerPixel < 3) return h;
    h.redMask = mirror(f.redMask, f.bitsPerPixel);
    h.greenMask = mirror(f.greenMask, f.bitsPerPixel);
    h.blueMask = mirror(f.blueMask, f.bitsPerPixel);
    return h;
}

std::optional<qmCodecFormat> qmCodecFormatOf(int n) {
    if (n < 1 || n > 10) return std::nullopt;
    return rows[n - 1].codec;
}

std::optional<qmPixelFormat> qmDisplayFormatFromDepth(int bitsPerPixel, int planes) {
    if (!(planes < 2 || bitsPerPixel > 7)) return std::nullopt;
    qmPixelFormat f;
    f.byteOrder = 0;
    f.bitsPerPixel = bitsPerPixel;
    switch (bitsPerPixel) {
    case 16:
        f = {0xF800, 0x7E0, 0x1F, 2, 16, 0};
        break;
    case 24:
        f = {0xFF0000, 0xFF00, 0xFF, 3, 24, 0};
        break;
    case 32:
        f = {0xFF0000, 0xFF00, 0xFF, 4, 32, 0};
        break;
    case 8:
        f = {0, 0xFF00, 0xFF, 4, 8, 0};
        break;
    default:
        if (bitsPerPixel == 0) return std::nullopt;
        break;
    }
    return f;
}
