#include "qmRefScene.h"

#include <algorithm>
#include <cmath>

namespace {
uint32_t bgrx(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }
}

qmRefScene::qmRefScene(int32_t width, int32_t height, uint32_t seed)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), seed_(seed),
      pixels_(size_t(width_) * height_), previous_(size_t(width_) * height_) {}

void qmRefScene::fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
    int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    int32_t x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    if (x0 >= x1 || y0 >= y1) return; // wholly outside: small scenes clip their counter digits
    for (int32_t yy = y0; yy < y1; ++yy)
        std::fill(pixels_.begin() + size_t(yy) * width_ + x0, pixels_.begin() + size_t(yy) * width_ + x1, c);
}

// Seven-segment digit: segments a to g as bars.
void qmRefScene::digit(int32_t x, int32_t y, int value, int32_t s) {
    static const uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const uint8_t m = segments[value % 10];
    const uint32_t on = bgrx(255, 255, 255);
    const int32_t t = std::max(s / 5, 1);
    if (m & 0x01) fillRect(x, y, s, t, on);                 // a
    if (m & 0x02) fillRect(x + s - t, y, t, s, on);         // b
    if (m & 0x04) fillRect(x + s - t, y + s, t, s, on);     // c
    if (m & 0x08) fillRect(x, y + 2 * s - t, s, t, on);     // d
    if (m & 0x10) fillRect(x, y + s, t, s, on);             // e
    if (m & 0x20) fillRect(x, y, t, s, on);                 // f
    if (m & 0x40) fillRect(x, y + s - t / 2, s, t, on);     // g
}

qmRefScene::Rect qmRefScene::render(uint32_t frame) {
    previous_.swap(pixels_);
    // Background: a diagonal gradient drifting to the right, with a still, text-like band.
    const uint32_t shift = frame * 3 + seed_;
    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* row = pixels_.data() + size_t(y) * width_;
        for (int32_t x = 0; x < width_; ++x)
            row[x] = bgrx(uint32_t(x + shift), uint32_t(y * 2), uint32_t((x + y) / 2 + seed_));
    }
    const int32_t band = std::max(height_ / 8, 4);
    for (int32_t y = 0; y < band && y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            pixels_[size_t(y) * width_ + x] = ((x / 3 + y / 2) % 7 == 0) ? bgrx(20, 20, 20) : bgrx(235, 235, 230);
    // A bouncing square and a moving bar.
    const int32_t size = std::max(std::min(width_, height_) / 6, 2);
    const int32_t span = std::max(width_ - size, 1);
    int32_t px = int32_t((frame * 7) % uint32_t(2 * span));
    if (px >= span) px = 2 * span - px;
    fillRect(px, height_ / 2 - size / 2, size, size, bgrx(200, 40, 40));
    fillRect(0, int32_t((frame * 5) % uint32_t(height_)), width_, std::max(height_ / 40, 1), bgrx(30, 160, 60));
    // The frame counter.
    const int32_t ds = std::max(std::min(width_ / 24, height_ / 10), 3);
    uint32_t n = frame;
    for (int i = 5; i >= 0; --i, n /= 10) digit(ds + i * (ds + ds / 2), band + ds, int(n % 10), ds);
    // The pointer marker: a yellow cross.
    if (pointerX_ >= 0 && pointerY_ >= 0) {
        fillRect(pointerX_ - 6, pointerY_ - 1, 13, 3, bgrx(255, 230, 0));
        fillRect(pointerX_ - 1, pointerY_ - 6, 3, 13, bgrx(255, 230, 0));
    }

    if (first_) {
        first_ = false;
        return {0, 0, width_, height_};
    }
    // The changed region: the bounding box of the differing pixels.
    int32_t x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t* a = pixels_.data() + size_t(y) * width_;
        const uint32_t* b = previous_.data() + size_t(y) * width_;
        if (std::equal(a, a + width_, b)) continue;
        y0 = std::min(y0, y);
        y1 = y;
        for (int32_t x = 0; x < width_; ++x)
            if (a[x] != b[x]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    }
    if (y1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
