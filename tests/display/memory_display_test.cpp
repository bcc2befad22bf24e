#include "qmDisplayThread.h"
#include "qmKeyboard.h"
#include "qmMemoryDisplay.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::vector<qmInputEvent> drain(qmDisplay& d) {
    std::vector<qmInputEvent> events;
    int n = d.pendingEvents();
    for (int i = 0; i < n; ++i) events.push_back(d.nextEvent());
    return events;
}

std::vector<qmInputEvent> sent(const std::vector<qmInputEvent>& all) {
    std::vector<qmInputEvent> out;
    for (const qmInputEvent& e : all)
        if (e.type == qmInputType::Key || e.type == qmInputType::Pointer || e.type == qmInputType::Expose)
            out.push_back(e);
    return out;
}

TEST(MemoryDisplay, WindowsKeepGeometryVisibilityAndStacking) {
    qmMemoryDisplay d;
    qmNativeWindow a = d.createWindow(0x400001, 10, 20, 30, 40);
    qmNativeWindow b = d.createWindow(0x400002, 0, 0, 8, 8);
    qmNativeWindow c = d.createWindow(0x400003, 0, 0, 8, 8);
    ASSERT_TRUE(a && b && c);
    qmMemoryDisplay::WindowState s;
    ASSERT_TRUE(d.windowState(a, s));
    EXPECT_FALSE(s.visible) << "windows start hidden";
    d.showWindow(a);
    d.configureWindow(a, 1, 2, 3, 4);
    ASSERT_TRUE(d.windowState(a, s));
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.height, 4);

    d.restack({c, b, a});
    d.restack({a, 0xDEAD, b, c});
    EXPECT_EQ(d.stackingOrder(), (std::vector<qmNativeWindow>{a, b, c})) << "C on top, A at the bottom";

    d.destroyWindow(b);
    d.destroyWindow(b);
    EXPECT_EQ(d.windowCount(), 2u);
    EXPECT_FALSE(d.windowState(b, s));
}

TEST(MemoryDisplay, DrawnPixelsReadBackTopRowFirst) {
    qmMemoryDisplay d(qmMemoryDisplay::Desktop, buildFormat(10, 0));
    qmNativeWindow w = d.createWindow(1, 0, 0, 2, 2);
    std::vector<uint32_t> image = {0x11, 0x22, 0x33, 0x44}; // bottom-up: 0x33 0x44 on top
    qmImageDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.format = buildFormat(10, 0);
    desc.flag = false;
    desc.channels.push_back({0, 16, reinterpret_cast<uint8_t*>(image.data())});
    d.drawImage(w, 0, 0, desc);
    qmWindowPixels px;
    ASSERT_TRUE(d.readBack(w, px));
    ASSERT_EQ(px.bits.size(), 16u);
    const uint32_t* p = reinterpret_cast<const uint32_t*>(px.bits.data());
    EXPECT_EQ(std::vector<uint32_t>(p, p + 4), (std::vector<uint32_t>{0x33, 0x44, 0x11, 0x22}));
    // A resize gives a fresh surface of the new size.
    d.configureWindow(w, 0, 0, 3, 1);
    ASSERT_TRUE(d.readBack(w, px));
    EXPECT_EQ(px.width, 3);
    EXPECT_EQ(px.bits, std::vector<uint8_t>(12, 0));
}

TEST(MemoryDisplay, ModifierRepeatsAndStillPointersAreNotSent) {
    qmMemoryDisplay d;
    qmNativeWindow w = d.createWindow(0x77, 100, 100, 50, 50);
    for (int i = 0; i < 4; ++i) d.injectKey(w, 16, true, false, U"", qmModShift);
    d.injectKey(w, 65, true, false, U"A", qmModShift);
    d.injectKey(w, 65, true, false, U"A", qmModShift); // letters do repeat
    d.injectPointer(w, 0, 5, 6, false);
    d.injectPointer(w, 0, 5, 6, false);
    d.injectPointer(w, 1, 5, 6, true);
    d.injectPointer(w, 0, 5, 6, true);
    d.injectExpose(w);
    d.injectFocus(w, true);
    auto events = sent(drain(d));
    std::vector<qmInputEvent> expected = {
        qmInputEvent::key(true, 0xFFE1, qmModShift, 16),
        qmInputEvent::key(true, 'A', qmModShift, 65),
        qmInputEvent::key(true, 'A', qmModShift, 65),
        qmInputEvent::pointer(0, 5, 6, 0x77, 0),
        qmInputEvent::pointer(1, 5, 6, 0x77, 0),
        qmInputEvent::pointer(0, 5, 6, 0x77, 0),
        qmInputEvent::expose(w),
    };
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(d.pointerCaptured()) << "capture ends when the last button goes up";
}

// What reaches the server for a sequence of key messages: a modifier's repeated presses are one
// press, and its release always goes, also right after its own press (a tapped Shift).
TEST(MemoryDisplay, KeySequencesGivePressesAndReleases) {
    struct Step {
        int virtualKey;
        bool pressed;
        const char32_t* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int presses, releases;
    };
    const Case cases[] = {
        {"tapped Shift", {{16, true, U""}, {16, false, U""}}, 1, 1},
        {"tapped Control", {{17, true, U""}, {17, false, U""}}, 1, 1},
        {"tapped Alt", {{18, true, U""}, {18, false, U""}}, 1, 1},
        {"Shift held (repeats)",
         {{16, true, U""}, {16, true, U""}, {16, true, U""}, {16, false, U""}},
         1,
         1},
        {"Shift tapped twice",
         {{16, true, U""}, {16, false, U""}, {16, true, U""}, {16, false, U""}},
         2,
         2},
        {"Shift+a", {{16, true, U""}, {65, true, U"A"}, {65, false, U"A"}, {16, false, U""}}, 2, 2},
        {"held letter",
         {{65, true, U"a"}, {65, true, U"a"}, {65, true, U"a"}, {65, false, U"a"}},
         3,
         1},
    };
    for (const Case& c : cases) {
        qmMemoryDisplay d;
        qmNativeWindow w = d.createWindow(0x77, 0, 0, 50, 50);
        for (const Step& s : c.steps)
            d.injectKey(w, s.virtualKey, s.pressed, false, s.text, 0);
        int presses = 0, releases = 0;
        for (const qmInputEvent& e : sent(drain(d)))
            if (e.type == qmInputType::Key) ++(e.pressed ? presses : releases);
        EXPECT_EQ(presses, c.presses) << c.name;
        EXPECT_EQ(releases, c.releases) << c.name;
    }
    // A click between a modifier's press and its release does not hide the release.
    qmMemoryDisplay d;
    qmNativeWindow w = d.createWindow(0x77, 0, 0, 50, 50);
    d.injectKey(w, 16, true, false, U"", qmModShift);
    d.injectPointer(w, 1, 5, 6, true, qmModShift);
    d.injectPointer(w, 0, 5, 6, true, qmModShift);
    d.injectKey(w, 16, false, false, U"", 0);
    std::vector<qmInputEvent> events = sent(drain(d));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), qmInputEvent::key(false, 0xFFE1, 0, 16));
}

TEST(MemoryDisplay, OverlayModeUsesScreenCoordinatesAndControlF3Lowers) {
    qmMemoryDisplay d(qmMemoryDisplay::Overlay);
    qmNativeWindow w = d.createWindow(0x55, 100, 200, 50, 50);
    d.injectPointer(w, 4, 5, 6, true, qmModAlt);
    d.injectKey(w, 114, true, false, U"", qmModControl);
    auto events = sent(drain(d));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], qmInputEvent::pointer(4, 105, 206, 0x55, qmModAlt));
    EXPECT_TRUE(d.pointerCaptured());
    EXPECT_EQ(events[1], qmInputEvent::key(true, 0xFFC0, qmModControl, 114)) << "the key is still sent";
    EXPECT_TRUE(d.lowered());

    qmMemoryDisplay desktop(qmMemoryDisplay::Desktop);
    qmNativeWindow v = desktop.createWindow(0x56, 100, 200, 50, 50);
    desktop.injectPointer(v, 0, 5, 6, false);
    desktop.injectKey(v, 114, true, false, U"", qmModControl);
    events = sent(drain(desktop));
    EXPECT_EQ(events[0].x, 5) << "desktop mode keeps client coordinates";
    EXPECT_FALSE(desktop.lowered());
}

// A display that records the thread each operation ran on.
class ThreadRecorder : public qmMemoryDisplay {
public:
    qmNativeWindow createWindow(int32_t xw, int32_t x, int32_t y, int32_t w, int32_t h) override {
        createThread = std::this_thread::get_id();
        return qmMemoryDisplay::createWindow(xw, x, y, w, h);
    }
    void drawImage(qmNativeWindow n, int32_t x, int32_t y, const qmImageDesc& i) override {
        drawThread = std::this_thread::get_id();
        qmMemoryDisplay::drawImage(n, x, y, i);
    }
    std::thread::id createThread, drawThread;
};

TEST(DisplayThread, WindowOperationsRunOnTheDisplayThreadAndDrawingOnTheCaller) {
    ThreadRecorder* recorder = nullptr;
    {
        qmDisplayThread facade([&] {
            auto d = std::make_unique<ThreadRecorder>();
            recorder = d.get();
            return d;
        });
        EXPECT_EQ(facade.flags(), unsigned(qmDisplayThread::WindowOps | qmDisplayThread::EventOps));
        qmNativeWindow w = facade.createWindow(1, 0, 0, 4, 4);
        ASSERT_NE(w, 0u);
        facade.drawImage(w, 0, 0, qmImageDesc{});
        EXPECT_NE(recorder->createThread, std::this_thread::get_id());
        EXPECT_EQ(recorder->drawThread, std::this_thread::get_id());
        qmPixelFormat f;
        bool flag = true;
        EXPECT_TRUE(facade.displayFormat(f, flag));
        EXPECT_EQ(classify(f), 10);
        EXPECT_FALSE(flag);
        recorder->injectKey(w, 65, true, false, U"q");
        EXPECT_EQ(facade.pendingEvents(), 1);
        EXPECT_EQ(facade.nextEvent().symbol, uint32_t('q'));
    } // the destructor stops the thread without hanging
}

} // namespace

namespace {

TEST(MemoryDisplay, ShowingAWindowExposesIt) {
    qmMemoryDisplay d;
    qmNativeWindow w = d.createWindow(0x400009, 0, 0, 4, 4);
    EXPECT_EQ(d.pendingEvents(), 0);
    d.showWindow(w);
    d.hideWindow(w);
    auto events = drain(d);
    ASSERT_EQ(events.size(), 1u) << "only showing paints";
    EXPECT_EQ(events[0], qmInputEvent::expose(w));
}

} // namespace
