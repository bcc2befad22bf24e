// Synthetic BGRA test images: a desktop (gradients, flat window areas, text-like glyphs and a
// noisy photo area) and a noisy photo.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline void putBGRA(std::vector<uint8_t>& img, uint32_t w, uint32_t x, uint32_t y, int r, int g, int b) {
    uint8_t* p = &img[(size_t(y) * w + x) * 4];
    p[0] = uint8_t(std::clamp(b, 0, 255));
    p[1] = uint8_t(std::clamp(g, 0, 255));
    p[2] = uint8_t(std::clamp(r, 0, 255));
    p[3] = 255;
}

inline std::vector<uint8_t> photoImage(uint32_t w, uint32_t h, uint32_t seed = 7) {
    std::vector<uint8_t> img(size_t(w) * h * 4);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 24.f);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float base = 128 + 60 * std::sin(x * 0.013f) * std::cos(y * 0.021f);
            putBGRA(img, w, x, y, int(base + 40 * std::sin(y * 0.05f) + noise(rng)), int(base + noise(rng)),
                    int(base - 30 * std::cos(x * 0.03f) + noise(rng)));
        }
    return img;
}

inline std::vector<uint8_t> desktopImage(uint32_t w, uint32_t h) {
    std::vector<uint8_t> img(size_t(w) * h * 4);
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (y < 40) putBGRA(img, w, x, y, 30 + x / 16, 60 + x / 20, 120 + y); // title gradient
            else if (x < 300) putBGRA(img, w, x, y, 236, 236, 236);               // flat side panel
            else if (x >= 1200 && y >= 500) {                                     // photo area
                std::normal_distribution<float> n(0.f, 20.f);
                putBGRA(img, w, x, y, int(120 + 80 * std::sin(x * 0.02f) + n(rng)), int(140 + n(rng)),
                        int(100 + 60 * std::cos(y * 0.03f) + n(rng)));
            } else putBGRA(img, w, x, y, 255, 255, 255); // document background
        }
    // Text-like glyphs: short dark strokes on lines of 16 pixels.
    for (uint32_t line = 60; line + 12 < 1040; line += 16)
        for (uint32_t x = 320; x < 1180; x += 7) {
            if (rng() % 6 == 0) continue; // spaces
            const uint32_t shape = rng();
            for (uint32_t dy = 0; dy < 11; ++dy)
                for (uint32_t dx = 0; dx < 5; ++dx)
                    if ((shape >> ((dy * 5 + dx) % 31)) & 1)
                        if (x + dx < w && line + dy < h && !(x >= 1200 && line + dy >= 500))
                            putBGRA(img, w, x + dx, line + dy, 20, 20, 30);
        }
    return img;
}

// Changes one byte of every pixel in the chosen 4 x 4 blocks (a fraction of all, spread at
// random), so that exactly those blocks differ.
inline void changeBlocks(std::vector<uint8_t>& img, uint32_t w, uint32_t h, double fraction, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (uint32_t by = 0; by < h; by += 4)
        for (uint32_t bx = 0; bx < w; bx += 4) {
            if (fraction < 1.0 && u(rng) >= fraction) continue;
            for (uint32_t y = by; y < std::min(h, by + 4); ++y)
                for (uint32_t x = bx; x < std::min(w, bx + 4); ++x) img[(size_t(y) * w + x) * 4 + (x + y) % 3] ^= 0x08;
        }
}
