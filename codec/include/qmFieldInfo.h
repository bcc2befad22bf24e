// The description of one image as it crosses the codec interface: which drawable it belongs
// to, its format and pixel type numbers and its size. Created by the caller.
#pragma once
#include <cstdint>

// Tag every qmFieldInfo reports for itself.
inline constexpr uint32_t qmFieldInfoTag = 0x1101;

// The top bit of a pixel type marks the image a caller wants written (an expand target). The
// codec reads the type without it.
inline constexpr uint32_t qmPixelTypeTarget = 0x80000000u;

class qmFieldInfo {
public:
    qmFieldInfo() = default;
    qmFieldInfo(int32_t drawable, uint32_t format, uint32_t type, uint16_t width, uint16_t height)
        : drawable(drawable), format(format), type(type), width(width), height(height) {}
    virtual ~qmFieldInfo() = default;

    // The record's own tag; the codec checks it before it trusts an element fetched as an
    // image description.
    virtual uint32_t tag() const { return qmFieldInfoTag; }

    // The pixel type without the caller's flag in the top bit.
    uint32_t pixelType() const { return type & ~qmPixelTypeTarget; }

    uint32_t reserved0 = 0;   // not read by the codec
    int32_t drawable = 0;     // key of the codec's per-drawable state
    uint32_t reserved1 = 0;   // not read by the codec
    uint32_t format = 0;      // image format number
    uint32_t type = 0;        // pixel type number, maybe with qmPixelTypeTarget
    int16_t x = 0, y = 0;     // not read by the codec
    uint16_t width = 0, height = 0;
};
