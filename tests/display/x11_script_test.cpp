// Scripted sessions onto a real X screen: qmrefserver runs a --script of UI events and the client
// library shows them through the X11 display under a private Xvfb. Window contents arrive in the
// screen's own layout (2-byte pixels at depth 16 too), and a window resized under a live stream
// goes on showing the server's frames at its new size.
#include "qmClientServerConnection.h"
#include "qmClientSession.h"
#include "qmDisplayThread.h"
#include "qmProcess.h"
#include "qmRefScene.h"
#include "qmWindowRegistry.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "recording_server.h"
#include "refserver.h"
#include "session_helpers.h"
#include "test_dir.h"
#include "x11_session_display.h"
#include "x11_test_util.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string scriptFile(const std::string& text) {
    std::string path = testDir() + "script";
    std::ofstream(path) << text;
    return path;
}

// Frame n of window id's scene, w x h, in the given layout with rows packed, as readBack gives it.
std::vector<uint8_t> sceneFrame(int32_t id, int32_t w, int32_t h, uint32_t n,
                                const qmPixelFormat& format) {
    qmRefScene scene(w, h, uint32_t(id));
    scene.render(n);
    std::vector<uint8_t> bgrx(scene.pixels().size() * 4);
    std::memcpy(bgrx.data(), scene.pixels().data(), bgrx.size());
    return inFormat(bgrx, w, h, format);
}

std::string depthName(const testing::TestParamInfo<int>& i) {
    return "depth" + std::to_string(i.param);
}

class X11ScriptContents : public testing::TestWithParam<int> {};

// The client answers the UI format offer with the screen's layout; the server's window contents
// come in that layout, whichever encoding the script asks for (run-length and zlib carry 4-byte
// pixels only, so at depth 16 they travel raw), and the screen shows them pixel for pixel.
TEST_P(X11ScriptContents, WindowContentsAreDrawnInTheScreensLayout) {
    const int depth = GetParam();
    XvfbServer x({.width = 320, .height = 240, .depth = depth});
    ASSERT_TRUE(x.ok()) << x.error();
    X11SessionDisplay overlay(x.display(), qmDisplayBase::Overlay);

    // One window per encoding (0 raw, 1 run-length, 2 zlib), drawn before it is mapped so that
    // no frame of the stream paints over it; the modes line marks the script's end.
    const int32_t w = 40, h = 30;
    std::string text;
    for (int encoding = 0; encoding < 3; ++encoding) {
        const std::string id = std::to_string(encoding + 1),
                          size = std::to_string(w) + " " + std::to_string(h);
        text +=
            "create " + id + " " + std::to_string(10 + encoding * (w + 10)) + " 10 " + size + "\n";
        text += "contents " + id + " 0 0 " + size + " " + std::to_string(encoding) + "\n";
        text += "map " + id + "\n";
    }
    text += "modes 1 1920 1080 60\n";
    RefServer server({"--script", scriptFile(text)});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "contents", started, withCompressor("contents", "None")));
    qmClientSession* s = started.session;
    ASSERT_TRUE(waitUntil([&] { return s->videoModes().size() == 1; }))
        << "the script did not run to its end";

    for (int32_t id = 1; id <= 3; ++id) {
        qmNativeWindow native = qmWindowRegistry::instance().nativeOf(id);
        ASSERT_NE(native, 0u) << "window " << id;
        qmWindowPixels px;
        std::vector<uint8_t> expected;
        const bool shown = waitUntil([&] {
            if (!s->display() || !s->display()->readBack(native, px)) return false;
            expected = sceneFrame(id, w, h, 0, px.format);
            return px.bits == expected;
        });
        EXPECT_EQ(classify(px.format), depth == 16 ? 5 : 10);
        if (!shown) {
            size_t differ = 0;
            for (size_t i = 0; i < px.bits.size() && i < expected.size(); ++i)
                differ += px.bits[i] != expected[i];
            ADD_FAILURE() << "window " << id << " (encoding " << id - 1 << "): " << differ << " of "
                          << expected.size() << " bytes differ; read " << px.bits.size();
        }
    }
    saveScreenshot(x, "x11-script-contents-depth" + std::to_string(depth));
    started.connection->stopSession("contents");
}

INSTANTIATE_TEST_SUITE_P(Depths, X11ScriptContents, testing::Values(16, 24), depthName);

// The number after "after " in a record line, -1 without one.
long framesIn(const std::string& line) {
    size_t at = line.find(" after ");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + 7);
}

class X11ScriptResize : public testing::TestWithParam<int> {};

// Frames stream while the script runs: two windows get them during its sleep, one is destroyed
// and the other resized, and the resized one goes on showing the scene's frames at its new size.
TEST_P(X11ScriptResize, AWindowResizedUnderALiveStreamShowsFramesAtItsNewSize) {
    const int depth = GetParam();
    XvfbServer x({.width = 400, .height = 300, .depth = depth});
    ASSERT_TRUE(x.ok()) << x.error();
    X11SessionDisplay overlay(x.display(), qmDisplayBase::Overlay);

    const int32_t w = 80, h = 60;
    const uint32_t fps = 25;
    RecordingServer server(
        {"--fps", std::to_string(fps), "--script",
         scriptFile("create 1 20 20 48 36\nmap 1\ncreate 2 120 20 32 24\nmap 2\nsleep 1000\n"
                    "destroy 2\nconfigure 1 20 20 80 60\n")});
    // With --fps, frame n is drawn at n / fps seconds after the stream starts, which is after
    // this: a bound for the frame numbers a window can show.
    const auto begin = std::chrono::steady_clock::now();
    auto frameBound = [&] {
        auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  begin)
                     .count();
        return uint32_t(s + 1) * fps;
    };
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "resize", started, withCompressor("resize", "None")));
    qmClientSession* s = started.session;

    const std::string gone = server.firstLineStarting("GL 1 WINDOW 2 gone after ");
    EXPECT_GT(framesIn(gone), 0) << "window 2 got no frames while the script slept: \"" << gone
                                 << "\"";
    const std::string resized = server.firstLineStarting("GL 1 WINDOW 1 80x60 after ");
    EXPECT_GT(framesIn(resized), 0)
        << "window 1 got no frames before its resize: \"" << resized << "\"";
    EXPECT_TRUE(waitUntil([] { return qmWindowRegistry::instance().nativeOf(2) == 0; }))
        << "window 2 stays";

    // The frame of the scene window 1 shows at the new size, searched from `from` up; -1 when
    // it shows none (yet).
    auto shownFrame = [&](uint32_t from) -> long {
        qmNativeWindow native = qmWindowRegistry::instance().nativeOf(1);
        qmWindowPixels px;
        if (!native || !s->display() || !s->display()->readBack(native, px) || px.width != w ||
            px.height != h)
            return -1;
        for (uint32_t n = from, bound = frameBound(); n <= bound; ++n)
            if (sceneFrame(1, w, h, n, px.format) == px.bits) return long(n);
        return -1;
    };
    long first = -1, later = -1;
    ASSERT_TRUE(waitUntil([&] { return (first = shownFrame(0)) >= 0; }))
        << "window 1 never showed a frame of the scene at 80 x 60";
    EXPECT_TRUE(waitUntil([&] { return (later = shownFrame(uint32_t(first) + 1)) > first; }))
        << "window 1 stayed at frame " << first;
    saveScreenshot(x, "x11-script-resize-depth" + std::to_string(depth));
    started.connection->stopSession("resize");
}

INSTANTIATE_TEST_SUITE_P(Depths, X11ScriptResize, testing::Values(24, 16), depthName);

} // namespace
