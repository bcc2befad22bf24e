// A session end to end onto a real X screen: qmrefserver renders, encodes and streams its window;
// the client library receives it through its session and pipeline into the X11 display under a
// private Xvfb. The X window must show what the codec's own expand makes of the server's frames
// (lossless: the frames exactly), in overlay and desktop mode, through shared memory.
#include "expected_window.h"
#include "qmClientServerConnection.h"
#include "qmClientSession.h"
#include "qmDisplayThread.h"
#include "qmWindowRegistry.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "recording_server.h"
#include "refserver.h"
#include "session_helpers.h"
#include "x11_session_display.h"
#include "x11_test_util.h"


namespace {

struct Case {
    const char* codec; // "None" for raw pixels
    bool desktop;
};

class X11Session : public testing::TestWithParam<Case> {};

TEST_P(X11Session, ScreenShowsTheServersFrames) {
    const Case k = GetParam();
    std::vector<std::string> names = qmServerCodecNames();
    int32_t id = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == k.codec) id = int32_t(i);
    ASSERT_TRUE(id >= 0 || std::string(k.codec) == "None") << k.codec << " not found by the module loader";
    const int32_t w = 61, h = 37;
    const uint32_t frames = 5;

    XvfbServer x({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(x.ok()) << x.error();
    X11SessionDisplay display(x.display(),
                              k.desktop ? qmDisplayBase::Desktop : qmDisplayBase::Overlay);

    RefServer server({"--windows", "1", "--size", "61x37", "--frames", std::to_string(frames)});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "x11", started, withCompressor("x11", k.codec)));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;

    const bool exact = id < 0 || names[size_t(id)] == "qmIFLLC";
    std::vector<uint32_t> scene;
    const std::vector<uint32_t> expanded = expectedImage(id, w, h, frames, scene);
    const std::vector<uint32_t>& expected = exact ? scene : expanded;
    std::vector<uint32_t> now;
    if (!waitUntil([&] { return (now = shownImage(*s, 1, w, h)) == expected; })) {
        ADD_FAILURE() << imageDifference(now, expected, w);
    }
    // What a person would see, and the X window is really where the screen shows it.
    qmNativeWindow native = qmWindowRegistry::instance().nativeOf(1);
    RgbImage grabbed;
    ASSERT_TRUE(grabScreen(x, grabbed, native));
    ASSERT_EQ(grabbed.width, w);
    EXPECT_EQ(grabbed.pixel(w / 2, h / 2), expected[size_t(h / 2) * w + w / 2]);
    saveScreenshot(x, std::string("x11-session-") + k.codec + (k.desktop ? "-desktop" : "-overlay"));

    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(c->sessionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CodecsAndModes, X11Session,
                         testing::Values(Case{"qmIFCCC", false}, Case{"qmIFCCC", true}, Case{"qmIFLLC", false},
                                         Case{"qmIFLLC", true}, Case{"None", false}),
                         [](const testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.codec) + (i.param.desktop ? "_desktop" : "_overlay");
                         });

// A window's first frame arrives while its creation still waits on the display thread: it must
// be on the screen all the same, whatever the window's size, with one frame only (a slow
// application) and with frames that carry only what they change (raw pixels).
struct FirstFrameCase {
    const char* codec;
    bool desktop;
    int32_t width, height;
};

class X11FirstFrame : public testing::TestWithParam<FirstFrameCase> {};

TEST_P(X11FirstFrame, IsShownWithoutAnotherFrame) {
    const FirstFrameCase k = GetParam();
    XvfbServer x({.width = 800, .height = 600, .depth = 24});
    ASSERT_TRUE(x.ok()) << x.error();
    X11SessionDisplay display(x.display(),
                              k.desktop ? qmDisplayBase::Desktop : qmDisplayBase::Overlay);
    const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
    RefServer server({"--windows", "1", "--size", size, "--fps", "1", "--frames", "1"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "first", started, withCompressor("first", k.codec)));
    qmClientSession* s = started.session;

    std::vector<uint32_t> expected;
    (void)expectedImage(-1, k.width, k.height, 1, expected);
    // Only one frame comes: what is not there within five seconds never will be.
    std::vector<uint32_t> now;
    if (!waitUntil([&] { return (now = shownImage(*s, 1, k.width, k.height)) == expected; },
                   5000)) {
        ADD_FAILURE() << "the window does not show the only frame the server sent: "
                      << imageDifference(now, expected, k.width);
    }
    // And the screen shows it where the window is.
    qmNativeWindow native = qmWindowRegistry::instance().nativeOf(1);
    RgbImage grabbed;
    ASSERT_TRUE(waitUntil([&] {
        return grabScreen(x, grabbed, native) && grabbed.width == k.width &&
               grabbed.pixel(k.width / 2, k.height / 2) ==
                   expected[size_t(k.height / 2) * k.width + k.width / 2];
    })) << "the screen does not show the frame";
}

INSTANTIATE_TEST_SUITE_P(SizesAndModes, X11FirstFrame,
                         testing::Values(FirstFrameCase{"None", false, 64, 48},
                                         FirstFrameCase{"None", true, 64, 48},
                                         FirstFrameCase{"None", false, 320, 240},
                                         FirstFrameCase{"qmIFLLC", true, 320, 240},
                                         FirstFrameCase{"None", true, 640, 400}),
                         [](const testing::TestParamInfo<FirstFrameCase>& i) {
                             return std::string(i.param.codec) +
                                    (i.param.desktop ? "_desktop_" : "_overlay_") +
                                    std::to_string(i.param.width) + "x" +
                                    std::to_string(i.param.height);
                         });

// Input round trip: keys and the pointer injected on the X screen reach the server (its
// record shows them with the overlay window's root coordinates), and the server's marker
// follows the pointer on the screen.
TEST(X11SessionInput, ReachesTheServerAndTheMarkerFollows) {
    XvfbServer x({.width = 400, .height = 300, .depth = 24});
    ASSERT_TRUE(x.ok()) << x.error();
    X11SessionDisplay display(x.display(), qmDisplayBase::Overlay);

    RecordingServer server({"--windows", "1", "--size", "120x90", "--fps", "50"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "input", started));

    auto input = qmX11TestInput::open(x.display());
    ASSERT_TRUE(input);
    qmNativeWindow native = 0;
    int wx = 0, wy = 0;
    for (int i = 0; i < 500 && !(native = qmWindowRegistry::instance().nativeOf(1)); ++i) qmSleepMs(10);
    ASSERT_NE(native, 0u);
    RgbImage screen;
    for (int i = 0; i < 500 && !(grabScreen(x, screen, native) && screen.pixel(60, 45) != 0); ++i) qmSleepMs(10);
    ASSERT_TRUE(input->position(native, wx, wy));

    input->motion(wx + 30, wy + 20);
    input->button(1, true);
    input->button(1, false);
    ASSERT_TRUE(input->key(0x61, true)); // a
    ASSERT_TRUE(input->key(0x61, false));
    const std::string xWindow = std::to_string(0x400001);
    const std::string at = std::to_string(wx + 30) + " " + std::to_string(wy + 20) + " ";
    std::vector<std::string> wanted = {"EventPointer 0 " + at, "EventPointer 1 " + at, "EventKey 1 97 0 65",
                                       "EventKey 0 97 0 65"};
    size_t found = 0;
    while (found < wanted.size() && server.waitLine(wanted[found]))
        ++found;
    EXPECT_EQ(found, wanted.size())
        << "missing \"" << (found < wanted.size() ? wanted[found] : "") << "\" in\n"
        << server.seen();

    // The marker, a yellow cross, is drawn where the pointer is.
    bool marker = false;
    for (int i = 0; i < 500 && !marker; ++i) {
        marker = grabScreen(x, screen, native) && screen.pixel(30, 20) == 0xFFE600;
        if (!marker) qmSleepMs(10);
    }
    EXPECT_TRUE(marker) << "the screen shows " << std::hex << screen.pixel(30, 20) << " under the pointer";
    saveScreenshot(x, "x11-session-input");
    started.connection->stopSession("input");
}

} // namespace
