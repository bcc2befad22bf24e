// The session windows' own mouse cursor: a 32 x 32 arrow built in, or a picture and hot spot the
// user names through the environment.
#pragma once
#include <array>
#include <cstdint>

class qmWindowCursor {
public:
    // The built-in arrow with hot spot (32, 1), replaced by the file that QM_CURSOR names (its
    // 256 mask bytes after a 62-byte header, as stored) and then QM_CURSOR_X and QM_CURSOR_Y.
    static qmWindowCursor load();
    static qmWindowCursor builtIn();

    int32_t hotX = 32;
    int32_t hotY = 1;
    // 32 rows of 4 bytes of the AND mask, then 32 rows of the XOR mask; leftmost pixel in the
    // most significant bit.
    std::array<uint8_t, 256> masks{};

    // What a window system shows, in the same bit layout: mask = the pixel is shown (all but
    // AND 1 XOR 0, which is transparent); source = it is white (AND 0 XOR 1). AND 0 XOR 0 and
    // AND 1 XOR 1 show black.
    void bitmaps(uint8_t source[128], uint8_t mask[128]) const;
};
