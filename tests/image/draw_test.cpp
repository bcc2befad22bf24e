#include "diagnostic_capture.h"
#include "qmDraw.h"
#include "qmMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4-byte BGRx image whose pixel value at (x, image row y counted from the top) is
// 0x00YYXX00 + 1, stored in the given orientation.
struct Image {
    Image(int32_t w, int32_t h, bool topDown) : pixels(size_t(w) * h) {
        desc.width = w;
        desc.height = h;
        desc.format = buildFormat(10, 0);
        desc.flag = topDown;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t row = topDown ? y : h - 1 - y;
                pixels[size_t(row) * w + x] = value(x, y);
            }
        desc.channels.push_back({0, uint32_t(pixels.size() * 4), reinterpret_cast<uint8_t*>(pixels.data())});
    }
    static uint32_t value(int32_t x, int32_t y) { return (uint32_t(y) << 16 | uint32_t(x) << 8) + 1; }
    std::vector<uint32_t> pixels;
    qmImageDesc desc;
};

struct Surface {
    Surface(int32_t w, int32_t h, bool topDown) : pixels(size_t(w) * h, 0) {
        s.width = w;
        s.height = h;
        s.format = buildFormat(10, 0);
        s.topDown = topDown;
        s.stride = qmSurfaceStride(w, 4);
        s.bits = reinterpret_cast<uint8_t*>(pixels.data());
    }
    // The pixel at window position (x, y), y from the top.
    uint32_t at(int32_t x, int32_t y) const {
        int32_t row = s.topDown ? y : s.height - 1 - y;
        return pixels[size_t(row) * s.width + x];
    }
    std::vector<uint32_t> pixels;
    qmDibSurface s;
};

TEST(Draw, WholeImageLandsUprightWhateverTheOrientations) {
    for (bool imageTopDown : {false, true})
        for (bool surfaceTopDown : {false, true}) {
            Image img(5, 4, imageTopDown);
            Surface surf(8, 6, surfaceTopDown);
            auto drawn = qmDrawImage(surf.s, 2, 1, img.desc);
            ASSERT_EQ(drawn.size(), 1u);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    bool inside = x >= 2 && x < 7 && y >= 1 && y < 5;
                    EXPECT_EQ(surf.at(x, y), inside ? Image::value(x - 2, y - 1) : 0u)
                        << x << "," << y << " image " << imageTopDown << " surface " << surfaceTopDown;
                }
        }
}

TEST(Draw, OnlyUpdateRectanglesAreCopied) {
    Image img(6, 6, false);
    img.desc.rects = {{1, 2, 2, 3}};
    Surface surf(6, 6, true);
    qmDrawImage(surf.s, 0, 0, img.desc);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 2 && y < 5;
            EXPECT_EQ(surf.at(x, y), inside ? Image::value(x, y) : 0u) << x << "," << y;
        }
}

TEST(Draw, ClippingCases) {
    struct Case {
        const char* name;
        int32_t x, y;
        qmUpdateRect rect;
        std::vector<qmDrawRect> expected;
    };
    // Image 10 x 8 placed on a surface of 12 x 6.
    const Case cases[] = {
        {"inside", 0, 0, {1, 1, 3, 2}, {{1, 1, 1, 1, 3, 2}}},
        {"negative source", 0, 0, {-2, -1, 4, 3}, {{0, 0, 0, 0, 2, 2}}},
        {"past the image", 0, 0, {8, 6, 5, 5}, {{8, 6, 8, 6, 2, 0}}},
        {"past the surface", 5, 3, {0, 0, 10, 8}, {{0, 0, 5, 3, 7, 3}}},
        {"placed left of the window", -4, -2, {0, 0, 10, 8}, {{4, 2, 0, 0, 6, 6}}},
        {"completely outside the window", 20, 0, {0, 0, 3, 3}, {}},
        {"completely outside the image", 0, 0, {11, 0, 3, 3}, {}},
        {"huge rectangle", 0, 0, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, {{0, 0, 0, 0, 10, 6}}},
    };
    for (const Case& c : cases) {
        qmImageDesc image;
        image.width = 10;
        image.height = 8;
        image.rects = {c.rect};
        auto got = qmClipRects(image, c.x, c.y, 12, 6);
        std::vector<qmDrawRect> expected;
        for (const qmDrawRect& r : c.expected)
            if (r.w > 0 && r.h > 0) expected.push_back(r);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sx, expected[i].sx) << c.name;
            EXPECT_EQ(got[i].sy, expected[i].sy) << c.name;
            EXPECT_EQ(got[i].dx, expected[i].dx) << c.name;
            EXPECT_EQ(got[i].dy, expected[i].dy) << c.name;
            EXPECT_EQ(got[i].w, expected[i].w) << c.name;
            EXPECT_EQ(got[i].h, expected[i].h) << c.name;
        }
    }
}

TEST(Draw, ConvertsIntoA16BitSurface) {
    Image img(2, 2, true);
    img.pixels = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    std::vector<uint16_t> bits(2 * 2, 0);
    qmDibSurface s;
    s.width = 2;
    s.height = 2;
    s.format = buildFormat(5, 0);
    s.topDown = true;
    s.stride = qmSurfaceStride(2, 2);
    s.bits = reinterpret_cast<uint8_t*>(bits.data());
    qmDrawImage(s, 0, 0, img.desc);
    EXPECT_EQ(bits, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
}

TEST(Draw, ShortChannelDataIsNotDrawnAndIsReported) {
    Image img(4, 4, true);
    img.desc.channels[0].size = 4 * 4 * 4 - 1;
    Surface surf(4, 4, true);
    std::string text;
    {
        DiagnosticCapture reports;
        EXPECT_TRUE(qmDrawImage(surf.s, 0, 0, img.desc).empty());
        text = reports.text();
    }
    EXPECT_EQ(surf.at(0, 0), 0u);
    const std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_NE(firstLine.find("Warning: Draw:"), std::string::npos) << text;
}

} // namespace
