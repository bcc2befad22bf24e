// Image format and pixel type numbers shared by the codec module and its users, and the size
// of a pixel they describe.
#pragma once
#include <cstdint>

// Formats: 1, 2, 6 one channel; 3 two channels; 4 RGB; 5 RGBA; 7 ARGB; 8 BGR; 9 ABGR; 10 BGRA.
// Types: 2, 3 one byte per component; 4, 5 two; 6 to 8 four; 9 packed 3-3-2; 10 packed
// 4-4-4-4; 11 packed 5-5-5-1; 12 packed 8-8-8-8; 13 packed 10-10-10-2; 14 packed 5-6-5.
// The numbers callers name:
enum qmImageFormatNumber : int {
    qmFormatRGB = 4,
    qmFormatRGBA = 5,
    qmFormatARGB = 7,
    qmFormatBGR = 8,
    qmFormatABGR = 9,
    qmFormatBGRA = 10,
};
enum qmPixelTypeNumber : int {
    qmTypeByte = 2,
    qmTypeByteAlike = 3, // also a byte per component; the codecs treat it as qmTypeByte
    qmTypePacked5551 = 11,
    qmTypePacked8888 = 12,
    qmTypePacked565 = 14,
};
inline uint32_t qmChannelCount(uint32_t format) {
    switch (format) {
    case 1: case 2: case 6: return 1;
    case 3: return 2;
    case 4: case 8: return 3;
    case 5: case 7: case 9: case 10: return 4;
    default: return 0;
    }
}

// Bytes per pixel of a format and pixel type; 0 when the pair has no size.
inline uint32_t pixelSize(uint32_t format, uint32_t type) {
    const uint32_t ch = qmChannelCount(format);
    switch (type) {
    case 2: case 3: return ch;
    case 4: case 5: return ch * 2;
    case 6: case 7: case 8: return ch * 4;
    case 9: return ch == 3 ? 1 : 0;
    case 10: case 11: case 14: return ch == 3 || ch == 4 ? 2 : 0;
    case 12: case 13: return ch == 4 ? 4 : 0;
    default: return 0;
    }
}
