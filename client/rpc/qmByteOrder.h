// The byte functions: fixed-width integers to and from wire bytes. The big-endian flag is
// always set in this system; the little-endian branch exists for completeness.
#pragma once
#include <cstdint>

inline void putU8(uint8_t* dst, uint8_t value) { dst[0] = value; }

inline void putU16(uint8_t* dst, uint16_t value, bool bigEndian = true) {
    if (bigEndian) {
        dst[0] = uint8_t(value >> 8);
        dst[1] = uint8_t(value);
    } else {
        dst[0] = uint8_t(value);
        dst[1] = uint8_t(value >> 8);
    }
}

inline void putU32(uint8_t* dst, uint32_t value, bool bigEndian = true) {
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        dst[i] = uint8_t(value >> shift);
    }
}

inline void getU8(const uint8_t* src, uint8_t* value) { *value = src[0]; }

inline void getU16(const uint8_t* src, uint16_t* value, bool bigEndian = true) {
    *value = bigEndian ? uint16_t(src[0] << 8 | src[1]) : uint16_t(src[1] << 8 | src[0]);
}

inline void getU32(const uint8_t* src, uint32_t* value, bool bigEndian = true) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        v |= uint32_t(src[i]) << shift;
    }
    *value = v;
}
