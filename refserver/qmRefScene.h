// The reference server's animated scene: moving gradients, shapes, a frame counter and a marker
// that follows the client's pointer, so that a viewer sees motion and input round-trips.
#pragma once
#include <cstdint>
#include <vector>

class qmRefScene {
public:
    qmRefScene(int32_t width, int32_t height, uint32_t seed = 0);

    // Renders frame n into BGRx pixels (format 10 on this machine), top row first, and returns
    // the rectangle that differs from frame n - 1 (the whole image for the first frame).
    struct Rect {
        int32_t x, y, width, height;
    };
    Rect render(uint32_t frame);
    void setPointer(int32_t x, int32_t y) {
        pointerX_ = x;
        pointerY_ = y;
    }

    const std::vector<uint32_t>& pixels() const { return pixels_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgrx);
    void digit(int32_t x, int32_t y, int value, int32_t size);

    int32_t width_, height_;
    uint32_t seed_;
    int32_t pointerX_ = -1, pointerY_ = -1;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> previous_;
    bool first_ = true;
};
