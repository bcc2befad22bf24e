// The description of one image in flight: size, pixel layout, orientation, channel data and the
// rectangles that changed.
#pragma once
#include "qmPixelFormat.h"

#include <cstdint>
#include <vector>

struct qmImageChannel {
    int32_t type = 0;
    uint32_t size = 0;        // data size in bytes
    uint8_t* data = nullptr;  // not owned
};

struct qmUpdateRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct qmImageDesc {
    int32_t width = 0;
    int32_t height = 0;
    qmPixelFormat format;
    bool flag = false; // row orientation: false = bottom-up, true = top-down
    std::vector<qmImageChannel> channels;
    std::vector<qmUpdateRect> rects;
};
