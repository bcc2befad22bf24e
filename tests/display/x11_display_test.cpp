// The X11 display under a private Xvfb: drawing through shared memory and through plain images
// at depth 24 and 16, update rectangles, overlay placement and stacking, injected input, the
// cursor.
#include "qmKeyboard.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "scoped_env.h"
#include "test_dir.h"
#include "x11_test_util.h"

#include <algorithm>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace {

std::unique_ptr<qmX11Display> open(const XvfbServer& server, qmDisplayBase::Mode mode) {
    std::string error;
    auto d = qmX11Display::create(mode, server.display(), error);
    EXPECT_TRUE(d) << error;
    return d;
}

// A private X server with a display in a mode and test input on it.
struct DisplayWithInput {
    explicit DisplayWithInput(const XvfbOptions& options) : server(options) {}
    // Opens the display and the input; fails the test when the server or either is missing.
    void open(qmDisplayBase::Mode mode) {
        ASSERT_TRUE(server.ok()) << server.error();
        display = ::open(server, mode);
        ASSERT_TRUE(display);
        input = qmX11TestInput::open(server.display());
        ASSERT_TRUE(input);
    }

    XvfbServer server;
    std::unique_ptr<qmX11Display> display;
    std::unique_ptr<qmX11TestInput> input;
};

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
    ScopedEnv noShm("QM_X11_NO_SHM", k.shm ? std::nullopt : std::optional<std::string>("1"));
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
    EXPECT_NE(server.capture("xprop -id " + std::to_string(n) + " WM_NAME").find("\"4194305: Quarvel Windows\""),
              std::string::npos)
        << "a desktop window is titled with the X window number";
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

// Shared-memory segments this process made that still exist.
int ourSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // the column names
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) ++n;
    }
    return n;
}

// Every window, cursor and segment goes with the display, and a resize leaves one segment per
// window.
TEST(X11Display, LeavesNothingBehind) {
    XvfbServer server({.width = 200, .height = 150, .depth = 24});
    ASSERT_TRUE(server.ok()) << server.error();
    auto input = qmX11TestInput::open(server.display());
    ASSERT_TRUE(input);
    const int before = ourSegments();
    {
        auto d = open(server, qmDisplayBase::Overlay);
        ASSERT_TRUE(d);
        qmNativeWindow a = shownWindow(*d, 0, 0, 40, 30, 1);
        qmNativeWindow b = shownWindow(*d, 50, 0, 40, 30, 2);
        std::vector<uint8_t> px = testPicture(40, 30, 3);
        d->drawImage(a, 0, 0, describe(px, 40, 30));
        d->configureWindow(b, 50, 0, 80, 60);
        d->configureWindow(b, 50, 0, 20, 10);
        EXPECT_EQ(ourSegments(), before + 2);
        EXPECT_EQ(input->stacking().size(), 3u) << "two windows and the parent";
        d->destroyWindow(a);
        EXPECT_EQ(ourSegments(), before + 1);
    }
    input->sync();
    EXPECT_EQ(ourSegments(), before);
    EXPECT_TRUE(input->stacking().empty());
}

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

// The server's configure moves and sizes the window in both modes (no window manager here, so
// the window lands exactly where it was asked to).
TEST(X11Display, ConfigureMovesTheWindowInBothModes) {
    for (qmDisplayBase::Mode mode : {qmDisplayBase::Overlay, qmDisplayBase::Desktop}) {
        DisplayWithInput screen({.width = 300, .height = 200, .depth = 24});
        ASSERT_NO_FATAL_FAILURE(screen.open(mode));
        auto& d = screen.display;
        auto& input = screen.input;
        qmNativeWindow w = shownWindow(*d, 10, 20, 40, 30);
        d->configureWindow(w, 70, 90, 50, 40);
        input->sync();
        int x = -1, y = -1;
        ASSERT_TRUE(input->position(w, x, y));
        EXPECT_EQ(x, 70) << (mode == qmDisplayBase::Overlay ? "overlay" : "desktop");
        EXPECT_EQ(y, 90) << (mode == qmDisplayBase::Overlay ? "overlay" : "desktop");
        qmWindowPixels px;
        ASSERT_TRUE(d->readBack(w, px));
        EXPECT_EQ(px.width, 50);
        EXPECT_EQ(px.height, 40);
    }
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

// Keysyms the tests press (the X protocol's numbers).
enum : uint32_t {
    KsBackSpace = 0xFF08,
    KsReturn = 0xFF0D,
    KsHome = 0xFF50,
    KsNumLock = 0xFF7F,
    KsKpEnter = 0xFF8D,
    KsKp5 = 0xFFB5,
    KsKp7 = 0xFFB7,
    KsF3 = 0xFFC0,
    KsShiftL = 0xFFE1,
    KsControlL = 0xFFE3,
    Ksa = 0x61,
    KsTab = 0xFF09,
    KsDelete = 0xFFFF,
    KsEscape = 0xFF1B,
};

struct OverlayFixture : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        d = open(server, qmDisplayBase::Overlay);
        ASSERT_TRUE(d);
        input = qmX11TestInput::open(server.display());
        ASSERT_TRUE(input);
    }
    // A click at a root position, as a user gives a remote window the keyboard (a session takes
    // it only then); what it reports is dropped.
    void clickAt(int x, int y) {
        input->motion(x, y);
        input->button(1, true);
        input->button(1, false);
        collect(*d, 200);
    }
    // Presses and releases, then what the display reports.
    std::vector<qmInputEvent> tap(uint32_t keysym) {
        EXPECT_TRUE(input->key(keysym, true));
        EXPECT_TRUE(input->key(keysym, false));
        return keys(collect(*d, 200));
    }
    static std::vector<qmInputEvent> keys(const std::vector<qmInputEvent>& all) {
        std::vector<qmInputEvent> out;
        for (const qmInputEvent& e : all)
            if (e.type == qmInputType::Key) out.push_back(e);
        return out;
    }
    XvfbServer server{{.width = 400, .height = 300, .depth = 24}};
    std::unique_ptr<qmX11Display> d;
    std::unique_ptr<qmX11TestInput> input;
};

std::vector<uint64_t> ours(const std::vector<uint64_t>& stack, const std::vector<uint64_t>& mine) {
    std::vector<uint64_t> out;
    for (uint64_t w : stack)
        if (std::find(mine.begin(), mine.end(), w) != mine.end()) out.push_back(w);
    return out;
}

// The stacking of the windows as another connection sees it, once it is as wanted (the display's
// requests travel on its own connection) or the time is up.
std::vector<uint64_t> stackingOf(qmX11TestInput& input, const std::vector<uint64_t>& mine,
                                 const std::vector<uint64_t>& wanted) {
    std::vector<uint64_t> now;
    for (int i = 0; i < 500 && (now = ours(input.stacking(), mine)) != wanted; ++i) qmSleepMs(2);
    return now;
}

// Overlay windows sit exactly where the server says, go back when moved, and stack as asked:
// the last of a restack list on top; Control+F3 sends them all below other windows (in their
// order) and still sends the key.
TEST_F(OverlayFixture, PlacementMoveBackStackingAndControlF3) {
    std::string error;
    auto other = qmX11Connection::open(server.display(), error);
    ASSERT_TRUE(other) << error;
    uint64_t foreign = other->createWindow(0, 0, 50, 50, true, "foreign");
    other->mapWindow(foreign, true);
    other->sync();

    qmNativeWindow a = shownWindow(*d, 10, 20, 40, 30, 1);
    qmNativeWindow b = shownWindow(*d, 60, 25, 40, 30, 2);
    qmNativeWindow c = shownWindow(*d, 110, 30, 40, 30, 3);
    int x = 0, y = 0;
    ASSERT_TRUE(input->position(b, x, y));
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 25);

    ASSERT_EQ(server.run("xdotool windowmove " + std::to_string(b) + " 200 150"), 0);
    bool back = false;
    for (int i = 0; i < 250 && !back; ++i) {
        collect(*d, 10);
        back = input->position(b, x, y) && x == 60 && y == 25;
    }
    EXPECT_TRUE(back) << "the window stays at (" << x << ", " << y << ")";

    d->restack({c, a, b});
    std::vector<uint64_t> mine = {a, b, c, foreign};
    std::vector<uint64_t> want = {foreign, c, a, b};
    EXPECT_EQ(stackingOf(*input, mine, want), want);
    d->restack({a, b, c});
    want = {foreign, a, b, c};
    EXPECT_EQ(stackingOf(*input, mine, want), want);

    clickAt(120, 40);
    ASSERT_TRUE(input->key(KsControlL, true));
    std::vector<qmInputEvent> f3 = tap(KsF3);
    ASSERT_TRUE(input->key(KsControlL, false));
    ASSERT_EQ(f3.size(), 3u);
    EXPECT_EQ(f3[0], qmInputEvent::key(true, 0xFFE3, 4, 17));
    f3.erase(f3.begin());
    EXPECT_EQ(f3[0], qmInputEvent::key(true, 0xFFC0, 4, 114)) << "the key is still sent";
    EXPECT_TRUE(d->lowered());
    want = {d->transparentParent(), a, b, c, foreign};
    EXPECT_EQ(stackingOf(*input, want, want), want);
    saveScreenshot(server, "x11-overlay");
}

// The session's invisible parent takes the keyboard only when the user clicks a remote window,
// never when the windows appear, and does not leave it on a window that is gone.
TEST_F(OverlayFixture, TheParentTakesTheKeyboardOnlyOnAClick) {
    shownWindow(*d, 0, 0, 50, 50);
    input->sync();
    auto focus = [&] {
        std::string out = server.capture("xdotool getwindowfocus 2>/dev/null");
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    };
    const std::string parent = std::to_string(d->transparentParent());
    EXPECT_NE(focus(), parent) << "the keyboard was taken when the window appeared";
    clickAt(10, 10);
    EXPECT_EQ(focus(), parent)
        << "a click in a remote window does not give the session the keyboard";
    d.reset();
    input->sync();
    EXPECT_NE(focus(), parent);
    EXPECT_NE(focus(), "0") << "the keyboard was left nowhere";
}

struct KeyCase {
    const char* name;
    uint32_t keysym;
    bool numLock;
    int32_t symbol, virtualKey;
};

// Each key gives what its Windows key message would make of it: text first for ordinary keys,
// the extended bit telling the grey keys from the keypad's.
TEST_F(OverlayFixture, KeysGiveTheirSymbols) {
    qmNativeWindow w = shownWindow(*d, 0, 0, 50, 50);
    (void)w;
    clickAt(10, 10);
    const KeyCase cases[] = {
        {"Backspace", KsBackSpace, false, 8, 8},
        {"a", Ksa, false, 0x61, 0x41},
        {"Return", KsReturn, false, 0x0D, 13},
        {"keypad Enter", KsKpEnter, false, 0xFF8D, 13},
        {"keypad 5, Num Lock off", KsKp5, false, 0xFF9D, 12},
        {"keypad 7, Num Lock off", KsKp7, false, 0xFF95, 36},
        {"grey Home", KsHome, false, 0xFF50, 36},
        {"keypad 5, Num Lock on", KsKp5, true, 0xFFB5, 101},
        {"Tab", KsTab, false, 0x09, 9},
        {"Delete (no character: the key table)", KsDelete, false, 0xFFFF, 46},
        {"Escape", KsEscape, false, 0x1B, 27},
    };
    for (const KeyCase& k : cases) {
        input->setNumLock(k.numLock);
        collect(*d, 100);
        std::vector<qmInputEvent> got = tap(k.keysym);
        ASSERT_EQ(got.size(), 2u) << k.name;
        const uint32_t numLock = k.numLock ? uint32_t(qmModNumLock) : 0u;
        EXPECT_EQ(got[0], qmInputEvent::key(true, k.symbol, numLock, k.virtualKey)) << k.name;
        EXPECT_EQ(got[1], qmInputEvent::key(false, k.symbol, numLock, k.virtualKey)) << k.name;
    }
    input->setNumLock(false);
    collect(*d, 100);

    // Shift held long enough to repeat is one press; with it, a is A.
    ASSERT_TRUE(input->key(KsShiftL, true));
    qmSleepMs(800);
    std::vector<qmInputEvent> held = keys(collect(*d, 100));
    std::vector<qmInputEvent> upper = tap(Ksa);
    ASSERT_TRUE(input->key(KsShiftL, false));
    std::vector<qmInputEvent> released = keys(collect(*d, 100));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], qmInputEvent::key(true, 0xFFE1, 1, 16));
    ASSERT_EQ(upper.size(), 2u);
    EXPECT_EQ(upper[0], qmInputEvent::key(true, 0x41, 1, 0x41));
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], qmInputEvent::key(false, 0xFFE1, 0, 16));

    // A tapped Shift is a press and a release; Shift+Tab is still a tab.
    std::vector<qmInputEvent> tapped = tap(KsShiftL);
    ASSERT_EQ(tapped.size(), 2u);
    EXPECT_EQ(tapped[0], qmInputEvent::key(true, 0xFFE1, 1, 16));
    EXPECT_EQ(tapped[1], qmInputEvent::key(false, 0xFFE1, 0, 16));
    ASSERT_TRUE(input->key(KsShiftL, true));
    std::vector<qmInputEvent> backTab = tap(KsTab);
    ASSERT_TRUE(input->key(KsShiftL, false));
    std::vector<qmInputEvent> shiftUp = keys(collect(*d, 100));
    ASSERT_EQ(backTab.size(), 3u);
    EXPECT_EQ(backTab[1], qmInputEvent::key(true, 0x09, 1, 9));
    EXPECT_EQ(backTab[2], qmInputEvent::key(false, 0x09, 1, 9));
    ASSERT_EQ(shiftUp.size(), 1u);
    EXPECT_EQ(shiftUp[0], qmInputEvent::key(false, 0xFFE1, 0, 16));
}

std::vector<qmInputEvent> pointers(const std::vector<qmInputEvent>& all) {
    std::vector<qmInputEvent> out;
    for (const qmInputEvent& e : all)
        if (e.type == qmInputType::Pointer) out.push_back(e);
    return out;
}

// Pointer events: root coordinates in overlay mode, window coordinates in desktop mode; the
// mask holds the buttons as the event leaves them; nothing for a repeat or the wheel.
TEST(X11Pointer, MasksPositionsAndRepeats) {
    for (qmDisplayBase::Mode mode : {qmDisplayBase::Overlay, qmDisplayBase::Desktop}) {
        DisplayWithInput screen({.width = 300, .height = 200, .depth = 24});
        ASSERT_NO_FATAL_FAILURE(screen.open(mode));
        auto& d = screen.display;
        auto& input = screen.input;
        qmNativeWindow w = shownWindow(*d, 40, 30, 100, 80, 0x600007);
        const bool overlay = mode == qmDisplayBase::Overlay;
        const int32_t px = overlay ? 55 : 15, py = overlay ? 50 : 20;
        input->motion(55, 50);
        input->motion(55, 50);
        std::vector<qmInputEvent> moved = pointers(collect(*d, 200));
        ASSERT_EQ(moved.size(), 1u) << "the same position twice is one event";
        EXPECT_EQ(moved[0], qmInputEvent::pointer(0, px, py, 0x600007, 0));

        input->button(1, true);
        input->button(3, true);
        input->button(1, false);
        input->button(4, true); // the wheel sends nothing
        input->button(4, false);
        input->button(3, false);
        std::vector<qmInputEvent> all = collect(*d, 200);
        std::vector<qmInputEvent> got = pointers(all);
        std::vector<uint32_t> masks;
        for (const qmInputEvent& e : got) masks.push_back(e.buttons);
        EXPECT_EQ(masks, (std::vector<uint32_t>{1, 5, 4, 0})) << (overlay ? "overlay" : "desktop");
        EXPECT_FALSE(d->pointerCaptured());
        // A click gives the keyboard to the window (desktop) or leaves it with the invisible
        // parent (overlay), which took it when it appeared.
        if (!overlay) {
            EXPECT_NE(std::find(all.begin(), all.end(), qmInputEvent::focus(true, w)), all.end());
        }

        // A run of motions is reported as its latest position.
        input->motion(60, 50);
        input->motion(61, 50);
        input->motion(62, 50);
        std::vector<qmInputEvent> run = pointers(collect(*d, 200));
        ASSERT_FALSE(run.empty());
        EXPECT_LT(run.size(), 3u);
        EXPECT_EQ(run.back().x, overlay ? 62 : 22);
    }
}

// The cursor from a file: its masks as stored and the hot spot from QM_CURSOR_X (Y stays 1);
// a missing file leaves the built-in arrow.
TEST(X11Cursor, FromAFileWithItsHotSpot) {
    const std::string path = testDir() + "cursor.bmp";
    {
        // A square: rows 4..11, columns 4..11 shown; its left half white, its right half black.
        std::vector<uint8_t> file(62, 0);
        uint8_t masks[256];
        for (int row = 0; row < 32; ++row) {
            uint32_t andMask = 0xFFFFFFFF, xorMask = 0;
            if (row >= 4 && row < 12) {
                andMask = ~0x0FF00000u;
                xorMask = 0x0F000000u;
            }
            for (int i = 0; i < 4; ++i) {
                masks[row * 4 + i] = uint8_t(andMask >> (24 - 8 * i));
                masks[128 + row * 4 + i] = uint8_t(xorMask >> (24 - 8 * i));
            }
        }
        file.insert(file.end(), masks, masks + 256);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    }
    XvfbServer server({.width = 200, .height = 200, .depth = 24});
    ASSERT_TRUE(server.ok()) << server.error();
    auto input = qmX11TestInput::open(server.display());
    ASSERT_TRUE(input);
    {
        ScopedEnv cursor("QM_CURSOR", path);
        ScopedEnv x("QM_CURSOR_X", "0");
        ScopedEnv y("QM_CURSOR_Y", std::nullopt);
        auto d = open(server, qmDisplayBase::Desktop);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->cursor().hotX, 0);
        EXPECT_EQ(d->cursor().hotY, 1);
        shownWindow(*d, 0, 0, 100, 100);
        input->motion(50, 50);
        int w = 0, h = 0, hx = -1, hy = -1;
        std::vector<uint32_t> argb;
        ASSERT_TRUE(input->cursorImage(w, h, hx, hy, argb));
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 32);
        EXPECT_EQ(hx, 0);
        EXPECT_EQ(hy, 1);
        EXPECT_EQ(argb[size_t(5 * 32 + 5)], 0xFFFFFFFFu) << "white body";
        EXPECT_EQ(argb[size_t(5 * 32 + 10)], 0xFF000000u) << "black side";
        EXPECT_EQ(argb[size_t(20 * 32 + 20)] >> 24, 0u) << "transparent elsewhere";
    }
    {
        ScopedEnv cursor("QM_CURSOR", testDir() + "missing.bmp");
        auto d = open(server, qmDisplayBase::Desktop);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->cursor().hotX, 32);
        EXPECT_EQ(d->cursor().hotY, 1);
        EXPECT_EQ(d->cursor().masks, qmWindowCursor::builtIn().masks);
    }
}

// The built-in arrow on the screen: white body, black outline, transparent around it.
TEST(X11Cursor, BuiltInArrow) {
    ScopedEnv cursor("QM_CURSOR", std::nullopt);
    DisplayWithInput screen({.width = 200, .height = 200, .depth = 24});
    ASSERT_NO_FATAL_FAILURE(screen.open(qmDisplayBase::Overlay));
    auto& d = screen.display;
    auto& input = screen.input;
    shownWindow(*d, 0, 0, 100, 100);
    input->motion(60, 60);
    int w = 0, h = 0, hx = -1, hy = -1;
    std::vector<uint32_t> argb;
    ASSERT_TRUE(input->cursorImage(w, h, hx, hy, argb));
    ASSERT_EQ(w, 32);
    EXPECT_EQ(hx, 31) << "the hot spot one right of the tip, kept inside the cell";
    EXPECT_EQ(hy, 1);
    EXPECT_EQ(argb[size_t(1 * 32 + 29)], 0xFFFFFFFFu); // row 1: AND 0 XOR 1 at columns 29, 30
    EXPECT_EQ(argb[size_t(1 * 32 + 31)] >> 24, 0u);    // AND 1 XOR 0
    EXPECT_EQ(argb[size_t(2 * 32 + 29)], 0xFF000000u); // row 2: AND 0 XOR 0 at column 29
    EXPECT_EQ(argb[size_t(0 * 32 + 0)] >> 24, 0u);
}

// Screens: the monitors RandR lists, each announced.
TEST(X11Screens, CountsMonitors) {
    XvfbServer server({.width = 800, .height = 600, .depth = 24});
    ASSERT_TRUE(server.ok()) << server.error();
    auto d = open(server, qmDisplayBase::Desktop);
    ASSERT_TRUE(d);
    testing::internal::CaptureStderr();
    int one = d->screenCount();
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(one, 1);
    EXPECT_EQ(text, "Screen #1 found\n");

    auto input = qmX11TestInput::open(server.display());
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->addMonitor("LEFT", 0, 0, 400, 600));
    ASSERT_TRUE(input->addMonitor("RIGHT", 400, 0, 400, 600));
    testing::internal::CaptureStderr();
    int n = d->screenCount();
    text = testing::internal::GetCapturedStderr();
    EXPECT_GE(n, 2);
    EXPECT_NE(text.find("Screen #2 found\n"), std::string::npos);
}

} // namespace
