// Pixel layouts: the descriptor that travels on the wire and the ten numbered formats the client
// knows, with their mapping to the codec module's format and pixel type numbers.
#pragma once
#include <cstdint>
#include <optional>

// Six 32-bit fields in wire order. Masks are of the pixel value read from memory in the
// descriptor's byte order (1: most significant byte first; 0: least significant first).
struct qmPixelFormat {
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    int32_t bytesPerPixel = 0;
    int32_t bitsPerPixel = 0;
    int32_t byteOrder = 0;

    bool operator==(const qmPixelFormat&) const = default;
};

// The ten numbered layouts, named by their bytes in memory ("X" carries no colour) or, for the
// 2-byte ones, by their bit fields.
enum qmLayoutNumber : int {
    qmLayoutRGB = 1,
    qmLayoutBGR = 2,
    qmLayoutRGBX = 3,
    qmLayoutXBGR = 4,
    qmLayout565 = 5,
    qmLayout565BlueHigh = 6,
    qmLayout5551 = 7,
    qmLayout1555BlueHigh = 8,
    qmLayoutXRGB = 9,
    qmLayoutBGRX = 10,
};

// This machine's byte order in descriptor terms.
constexpr int32_t qmHostByteOrder = 0;

// The descriptor of format n (1..10) in the given byte order (negative: this machine's). Formats
// 7 and 8 carry 15 bits per pixel, the value classification expects for them.
qmPixelFormat buildFormat(int n, int order = -1);

// The number 1..10 of the descriptor's layout, or 0 when it matches no format.
int classify(const qmPixelFormat& format);

// The same layout described in this machine's byte order. 2-byte formats read the same in both
// orders, so only their order field changes.
qmPixelFormat toHostOrder(const qmPixelFormat& format);

// The codec module's (format, pixel type) for numbered format n, e.g. 10 -> (10, 2).
struct qmCodecFormat {
    int format;
    int type;
};
std::optional<qmCodecFormat> qmCodecFormatOf(int n);

// The display format from the screen's depth: 16 -> format 5, 24 -> 3-byte, 32 -> 4-byte
// blue-green-red, 8 -> red mask 0; other depths give zero masks. Planar devices (2 or more
// planes with 7 bits or fewer) have no usable format.
std::optional<qmPixelFormat> qmDisplayFormatFromDepth(int bitsPerPixel, int planes);
