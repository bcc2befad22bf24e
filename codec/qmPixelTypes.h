// The pixel layouts the codec templates are instantiated on: byte offsets of red, green and
// blue within a pixel and the pixel size. Target word types for the expanders.
#pragma once
#include <cstdint>

struct PixelRGB { static constexpr unsigned size = 3, r = 0, g = 1, b = 2; };
struct PixelBGR { static constexpr unsigned size = 3, r = 2, g = 1, b = 0; };
struct PixelRGBA { static constexpr unsigned size = 4, r = 0, g = 1, b = 2; };
struct PixelARGB { static constexpr unsigned size = 4, r = 1, g = 2, b = 3; };
struct PixelABGR { static constexpr unsigned size = 4, r = 3, g = 2, b = 1; };
struct PixelBGRA { static constexpr unsigned size = 4, r = 2, g = 1, b = 0; };

// A 3-byte target pixel; bits 23..16 of a value are stored first.
struct uint24_t {
    uint8_t bytes[3];
};

template <class W> struct TargetBytes;
template <> struct TargetBytes<uint32_t> { static constexpr unsigned value = 4; };
template <> struct TargetBytes<uint24_t> { static constexpr unsigned value = 3; };
template <> struct TargetBytes<uint16_t> { static constexpr unsigned value = 2; };
