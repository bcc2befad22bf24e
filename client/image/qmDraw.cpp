#include "qmDraw.h"

#include "qmMessage.h"
#include "qmPixelConverter.h"
#include "qmStreamCopy.h"

#include <cstring>

int32_t qmSurfaceStride(int32_t width, int32_t bytesPerPixel) {
    return (width * bytesPerPixel + 3) & ~3;
}

std::vector<qmDrawRect> qmClipRects(const qmImageDesc& image, int32_t x, int32_t y,
                                    int32_t surfaceWidth, int32_t surfaceHeight) {
    std::vector<qmUpdateRect> rects = image.rects;
    if (rects.empty()) rects.push_back({0, 0, image.width, image.height});
    std::vector<qmDrawRect> out;
    for (const qmUpdateRect& r : rects) {
        // 64-bit arithmetic: rectangles come from the network.
        int64_t sx = r.x, sy = r.y, w = r.width, h = r.height;
        int64_t dx = int64_t(x) + r.x, dy = int64_t(y) + r.y;
        if (sx + w < 0 || sy + h < 0 || sx > image.width || sy > image.height) continue;
        if (dx + w < 0 || dy + h < 0 || dx > surfaceWidth || dy > surfaceHeight) continue;
        if (sx < 0) { dx -= sx; w += sx; sx = 0; }
        if (sy < 0) { dy -= sy; h += sy; sy = 0; }
        if (sx + w > image.width) w = image.width - sx;
        if (sy + h > image.height) h = image.height - sy;
        if (dx < 0) { sx -= dx; w += dx; dx = 0; }
        if (dy < 0) { sy -= dy; h += dy; dy = 0; }
        if (dx + w > surfaceWidth) w = surfaceWidth - dx;
        if (dy + h > surfaceHeight) h = surfaceHeight - dy;
        if (w <= 0 || h <= 0) continue;
        out.push_back({int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy), int32_t(w), int32_t(h)});
    }
    return out;
}

std::vector<qmDrawRect> qmDrawImage(qmDibSurface& surface, int32_t x, int32_t y,
                                    const qmImageDesc& image) {
    if (image.channels.empty() || !image.channels[0].data || !surface.bits) {
        qmMessage(qmWarning, "Draw: a %dx%d image without pixels or target, not drawn", image.width, image.height);
        return {};
    }
    const int32_t imageBytes = image.format.bytesPerPixel;
    // Channel 0 must hold the whole image; a short buffer is not drawn from.
    if (imageBytes <= 0 ||
        uint64_t(image.channels[0].size) < uint64_t(image.width) * image.height * imageBytes) {
        qmMessage(qmWarning, "Draw: a %dx%d image of %d bytes per pixel arrived in %u bytes, not drawn",
                  image.width, image.height, imageBytes, image.channels[0].size);
        return {};
    }
    std::vector<qmDrawRect> rects = qmClipRects(image, x, y, surface.width, surface.height);
    const int32_t sourceStride = imageBytes * image.width;
    const int32_t surfaceBytes = surface.format.bytesPerPixel;
    for (const qmDrawRect& r : rects) {
        qmPixelView source;
        source.width = r.w;
        source.height = r.h;
        source.format = image.format;
        source.flag = image.flag;
        source.stride = sourceStride;
        int32_t sourceRow = image.flag ? r.sy : image.height - r.h - r.sy;
        source.data = image.channels[0].data + int64_t(sourceRow) * sourceStride +
                      int64_t(r.sx) * imageBytes;

        qmPixelView target;
        target.width = r.w;
        target.height = r.h;
        target.format = surface.format;
        target.flag = surface.topDown;
        target.stride = surface.stride;
        int32_t targetRow = surface.topDown ? r.dy : surface.height - r.h - r.dy;
        target.data = surface.bits + int64_t(targetRow) * surface.stride + int64_t(r.dx) * surfaceBytes;

        qmPixelConverter converter(source, target, qmCheckOrientation | qmCheckStride);
        if (converter.needsWork()) {
            converter.run();
        } else {
            // A large rectangle goes past the cache and is not read again by this client (the
            // display reads the surface), so its stores need not fetch the target lines first.
            const size_t rowBytes = size_t(r.w) * surfaceBytes;
            if (uint64_t(rowBytes) * uint64_t(r.h) >= qmStreamCopyMinBytes) {
                qmStreamCopyRows(target.data, target.stride, source.data, source.stride, rowBytes, r.h);
            } else {
                for (int32_t row = 0; row < r.h; ++row)
                    std::memcpy(target.data + int64_t(row) * target.stride,
                                source.data + int64_t(row) * source.stride, rowBytes);
            }
        }
    }
    return rects;
}
