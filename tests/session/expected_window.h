// What a window shows after frames 0..frames-1 of qmrefserver's scene, worked out in the test:
// the server's encoder and the codec's own expand, with the scene itself beside it.
#pragma once
#include "codec_reference.h"
#include "qmRefScene.h"
#include "qmServerImageEncoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The codec's expansion of what the server sends for window 1 (bottom-up rows, the order the
// server sends), as the client shows it: top-down BGRx words without the fourth byte. `last` is
// the last frame of the scene itself, what lossless and raw frames show.
inline std::vector<uint32_t> expectedImage(int32_t codec, int32_t w, int32_t h, uint32_t frames,
                                           std::vector<uint32_t>& last) {
    qmRefScene scene(w, h, 1);
    qmServerImageEncoder encoder;
    encoder.selectCodec(codec);
    Reference reference(codec, w, h);
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n < frames; ++n) {
        scene.render(n);
        std::vector<uint32_t> rows = scene.pixels();
        for (int32_t y = 0; y < h / 2; ++y)
            std::swap_ranges(rows.begin() + size_t(y) * w, rows.begin() + size_t(y + 1) * w,
                             rows.begin() + size_t(h - 1 - y) * w);
        std::vector<uint8_t> channel;
        encoder.encode(1, reinterpret_cast<const uint8_t*>(rows.data()), w, h, 10, 2, false, false, n == 0, channel);
        out = reference.apply(channel, false, scene.pixels());
    }
    last = scene.pixels();
    for (uint32_t& v : out) v &= 0xFFFFFF;
    for (uint32_t& v : last) v &= 0xFFFFFF;
    return out;
}
