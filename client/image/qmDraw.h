// Putting an image into a window's drawing surface, clipped to both.
#pragma once
#include "qmImageDesc.h"
#include "qmPixelFormat.h"

#include <cstdint>
#include <vector>

// The pixels behind one native window, in the display format. Rows are stride bytes apart
// (width x bytes per pixel rounded up to 4); topDown tells whether the first row in memory is
// the window's top row (X images) or its bottom row.
struct qmDibSurface {
    int32_t width = 0;
    int32_t height = 0;
    qmPixelFormat format;
    bool topDown = true;
    int32_t stride = 0;
    uint8_t* bits = nullptr;
};

// Row stride of a surface of the given width: bytes per pixel x width rounded up to 4.
int32_t qmSurfaceStride(int32_t width, int32_t bytesPerPixel);

// A rectangle as it lands in the window after clipping: source position in the image,
// destination position in the surface, size.
struct qmDrawRect {
    int32_t sx, sy, dx, dy, w, h;
};

// Clips the image's update rectangles (or the whole image when it has none) placed at (x, y)
// against the image and the surface; rectangles left empty are dropped.
std::vector<qmDrawRect> qmClipRects(const qmImageDesc& image, int32_t x, int32_t y,
                                    int32_t surfaceWidth, int32_t surfaceHeight);

// Converts channel 0 of the image into the surface, rectangle by rectangle, flipping rows where
// the orientations differ. Returns the rectangles drawn (for the transfer to the window).
std::vector<qmDrawRect> qmDrawImage(qmDibSurface& surface, int32_t x, int32_t y,
                                    const qmImageDesc& image);
