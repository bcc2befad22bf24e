// Helpers for the X11 display tests: a private Xvfb per test, pictures to draw, and waiting
// on the display's events with a time-out.
#pragma once
#include "qmDisplay.h"
#include "qmPixelConverter.h"
#include "qmSystem.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A top-down BGRx (format 10) picture with distinct values in every pixel and channel.
inline std::vector<uint8_t> testPicture(int32_t w, int32_t h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 7 + seed);
            p[1] = uint8_t(y * 5 + seed * 3);
            p[2] = uint8_t((x ^ y) * 3 + seed * 11);
            p[3] = 0;
        }
    return px;
}

inline qmImageDesc describe(std::vector<uint8_t>& px, int32_t w, int32_t h, std::vector<qmUpdateRect> rects = {}) {
    qmImageDesc image;
    image.width = w;
    image.height = h;
    image.format = buildFormat(10, 0);
    image.flag = true;
    image.channels.push_back({0, uint32_t(px.size()), px.data()});
    image.rects = std::move(rects);
    return image;
}

// The picture in the display's layout, rows packed (as readBack gives them).
inline std::vector<uint8_t> inFormat(std::vector<uint8_t>& px, int32_t w, int32_t h, const qmPixelFormat& f) {
    std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(f.bytesPerPixel));
    qmPixelView s{w, h, buildFormat(10, 0), true, w * 4, px.data()};
    qmPixelView d{w, h, f, true, w * f.bytesPerPixel, out.data()};
    qmPixelConverter c(s, d, qmCheckOrientation | qmCheckStride);
    if (c.needsWork()) c.run();
    else out.assign(px.begin(), px.end());
    return out;
}

// Pumps the display until an event matches (the match is returned) or the time runs out.
inline std::optional<qmInputEvent> waitFor(qmDisplay& d, const std::function<bool(const qmInputEvent&)>& match,
                                           int timeoutMs = 5000, std::vector<qmInputEvent>* seen = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int n = d.pendingEvents();
        for (int i = 0; i < n; ++i) {
            qmInputEvent e = d.nextEvent();
            if (seen && e.type != qmInputType::None) seen->push_back(e);
            if (match(e)) return e;
        }
        qmSleepMs(2);
    }
    return std::nullopt;
}

// Everything the display reports until nothing more arrives for quietMs. The input helpers wait
// for the server, so what they caused is already on its way; the end is decided by a look that
// began after the quiet time, so a test thread that was not scheduled meanwhile still reads it.
inline std::vector<qmInputEvent> collect(qmDisplay& d, int quietMs = 300) {
    std::vector<qmInputEvent> out;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const auto look = std::chrono::steady_clock::now();
        int n = d.pendingEvents();
        for (int i = 0; i < n; ++i) {
            qmInputEvent e = d.nextEvent();
            if (e.type != qmInputType::None) out.push_back(e);
            last = std::chrono::steady_clock::now();
        }
        if (n == 0 && look - last >= std::chrono::milliseconds(quietMs)) return out;
        qmSleepMs(2);
    }
}

inline bool isExpose(const qmInputEvent& e, qmNativeWindow w) { return e.type == qmInputType::Expose && e.window == w; }
