// The pixels the tests' X application draws: a picture of its size and a seed, different in
// every pixel and channel, so that a shifted, cut or stale window shows.
#pragma once
#include <cstdint>
#include <vector>

// BGRx words (0xRRGGBB), rows top first.
inline std::vector<uint32_t> testPattern(int width, int height, uint32_t seed) {
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t r = uint32_t(x * 3 + int(seed) * 40) & 0xFF;
            const uint32_t g = uint32_t(y * 5 + int(seed) * 7) & 0xFF;
            const uint32_t b = uint32_t((x ^ y) + int(seed) * 13) & 0xFF;
            px[size_t(y) * size_t(width) + size_t(x)] = r << 16 | g << 8 | b;
        }
    return px;
}
