// What a window shows after frames 0..frames-1 of qmrefserver's scene, worked out in the test:
// the server's encoder and the codec's own expand, with the scene itself beside it.
#pragma once
#include "codec_reference.h"
#include "qmClientSession.h"
#include "qmDisplayThread.h"
#include "qmRefScene.h"
#include "qmServerImageEncoder.h"
#include "qmWindowRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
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

// What window `id` of the session shows, its w x h pixels as top-down words without the fourth
// byte (as expectedImage gives them); empty while the session has no display, the window is not
// there or has another size.
inline std::vector<uint32_t> shownImage(qmClientSession& session, int32_t id, int32_t w,
                                        int32_t h) {
    std::vector<uint32_t> words;
    qmDisplayThread* d = session.display();
    qmNativeWindow native = qmWindowRegistry::instance().nativeOf(id);
    qmWindowPixels px;
    const size_t pixels = size_t(w) * size_t(h);
    if (!d || !native || !d->readBack(native, px) || px.bits.size() != pixels * 4) return words;
    words.resize(pixels);
    std::memcpy(words.data(), px.bits.data(), px.bits.size());
    for (uint32_t& v : words)
        v &= 0xFFFFFF;
    return words;
}

// How a shown image (w pixels wide) differs from the expected one, for a failure message.
inline std::string imageDifference(const std::vector<uint32_t>& shown,
                                   const std::vector<uint32_t>& expected, int32_t w) {
    size_t differ = 0, first = 0, black = 0;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
        if (shown[i] != expected[i] && differ++ == 0) first = i;
        black += shown[i] == 0;
    }
    std::ostringstream out;
    out << differ << " of " << expected.size() << " pixels differ, the first at ("
        << first % size_t(w) << ", " << first / size_t(w) << "); shown " << shown.size()
        << " pixels, " << black << " of them black";
    return out.str();
}
