// The X11 display under a private Xvfb: drawing through shared memory and through plain images
// at depth 24 and 16, update rectangles, overlay placement and stacking, injected input, the
// cursor.
#include "qmX11.h"
#include "qmX11Display.h"
#include "x11_test_util.h"

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

namespace {

struct ScopedVar {
    ScopedVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVar() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

std::unique_ptr<qmX11Display> open(const XvfbServer& server, qmDisplayBase::Mode mode) {
    std::string error;
    auto d = qmX11Display::create(mode, server.display(), error);
    EXPECT_TRUE(d) << error;
    return d;
}

// A shown window, once the server has exposed it.
qmNativeWindow shownWindow(qmX11Display& d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t xWindow = 0x400001) {
    qmNativeWindow n = d.createWindow(xWindow, x, y, w, h);
    EXPECT_NE(n, 0u);
    d.showWindow(n);
    EXPECT_TRUE(waitFor(d, [&](const qmInputEvent& e) { return isExpose(e, n); })) << "no expose for the window";
    return n;
}

struct DrawCase {
    int depth;
    bool shm;
};

class X11Drawing : public testing::TestWithParam<DrawCase> {};

// What is drawn is what the screen shows, pixel for pixel in the screen's layout, whichever way
// the pixels travel; a rectangle update changes its rectangle only.
TEST_P(X11Drawing, ReadsBackWhatWasDrawn) {
    const DrawCase k = GetParam();
    XvfbServer server({.width = 320, .height = 240, .depth = k.depth});
    ASSERT_TRUE(server.ok()) << server.error();
    ScopedVar noShm("QM_X11_NO_SHM", k.shm ? nullptr : "1");
    auto d = open(server, qmDisplayBase::Desktop);
    ASSERT_TRUE(d);
    qmPixelFormat f;
    bool flag = true;
    ASSERT_TRUE(d->displayFormat(f, flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(classify(f), k.depth == 16 ? 5 : 10);

    const int32_t w = 97, h = 61;
    qmNativeWindow n = shownWindow(*d, 5, 7, w, h);
    EXPECT_EQ(d->sharedMemory(), k.shm);
    std::vector<uint8_t> a = testPicture(w, h, 1);
    d->drawImage(n, 0, 0, describe(a, w, h));
    qmWindowPixels px;
    ASSERT_TRUE(d->readBack(n, px));
    EXPECT_EQ(px.width, w);
    EXPECT_EQ(px.height, h);
    EXPECT_EQ(px.format, f);
    std::vector<uint8_t> expected = inFormat(a, w, h, f);
    EXPECT_TRUE(px.bits == expected) << "the screen does not show the picture";

    // Only the rectangle changes.
    std::vector<uint8_t> b = testPicture(w, h, 77);
    const qmUpdateRect r{10, 12, 31, 17};
    d->drawImage(n, 0, 0, describe(b, w, h, {r}));
    ASSERT_TRUE(d->readBack(n, px));
    std::vector<uint8_t> other = inFormat(b, w, h, f);
    const size_t bpp = size_t(f.bytesPerPixel);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            const std::vector<uint8_t>& want = inside ? other : expected;
            size_t at = (size_t(y) * size_t(w) + size_t(x)) * bpp;
            ASSERT_TRUE(std::equal(want.begin() + long(at), want.begin() + long(at + bpp), px.bits.begin() + long(at)))
                << "pixel (" << x << ", " << y << ") " << (inside ? "inside" : "outside") << " the rectangle";
        }
    saveScreenshot(server, std::string("x11-draw-") + std::to_string(k.depth) + (k.shm ? "-shm" : "-plain"));
}

INSTANTIATE_TEST_SUITE_P(DepthAndTransfer, X11Drawing,
                         testing::Values(DrawCase{24, true}, DrawCase{24, false}, DrawCase{16, true},
                                         DrawCase{16, false}),
                         [](const testing::TestParamInfo<DrawCase>& i) {
                             return "depth" + std::to_string(i.param.depth) + (i.param.shm ? "_shm" : "_plain");
                         });

// A server without MIT-SHM gets plain images, and the same pixels.
TEST(X11Display, FallsBackWithoutSharedMemoryExtension) {
    XvfbServer server({.width = 200, .height = 150, .depth = 24, .disable = {"MIT-SHM"}});
    ASSERT_TRUE(server.ok()) << server.error();
    auto d = open(server, qmDisplayBase::Overlay);
    ASSERT_TRUE(d);
    qmNativeWindow n = shownWindow(*d, 20, 30, 40, 20);
    EXPECT_FALSE(d->sharedMemory());
    std::vector<uint8_t> a = testPicture(40, 20, 9);
    d->drawImage(n, 0, 0, describe(a, 40, 20));
    qmWindowPixels px;
    ASSERT_TRUE(d->readBack(n, px));
    EXPECT_TRUE(px.bits == inFormat(a, 40, 20, px.format));
}

// An 8-bit pseudo-colour screen has no format we can draw: a failure, not garbage.
TEST(X11Display, RefusesAPseudoColourScreen) {
    XvfbServer server({.width = 64, .height = 64, .depth = 8});
    ASSERT_TRUE(server.ok()) << server.error();
    auto d = open(server, qmDisplayBase::Desktop);
    ASSERT_TRUE(d);
    qmPixelFormat f;
    bool flag = false;
    EXPECT_FALSE(d->displayFormat(f, flag));
}

// Resizing makes a new surface; the drawing after it lands in the new size.
TEST(X11Display, ResizeMakesANewSurface) {
    XvfbServer server({.width = 300, .height = 200, .depth = 24});
    ASSERT_TRUE(server.ok()) << server.error();
    auto d = open(server, qmDisplayBase::Overlay);
    ASSERT_TRUE(d);
    qmNativeWindow n = shownWindow(*d, 0, 0, 30, 20);
    for (int32_t size : {50, 13, 64}) {
        d->configureWindow(n, 3, 4, size, size / 2 + 1);
        std::vector<uint8_t> a = testPicture(size, size / 2 + 1, uint32_t(size));
        d->drawImage(n, 0, 0, describe(a, size, size / 2 + 1));
        qmWindowPixels px;
        ASSERT_TRUE(d->readBack(n, px));
        ASSERT_EQ(px.width, size);
        EXPECT_TRUE(px.bits == inFormat(a, size, size / 2 + 1, px.format)) << "size " << size;
    }
}

} // namespace
