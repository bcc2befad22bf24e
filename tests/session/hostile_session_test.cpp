// The client against a reference server that lies on its session-manager connection and on the
// UI and GL connections of a session, or never answers them: lengths and counts far beyond what
// is sent, messages cut short, contents outside their window, silent session ports. The client
// never crashes, hangs or allocates what the server claims, says what went wrong, and where the
// connection survives goes on drawing ordinary frames.
#include "diagnostic_capture.h"
#include "qmClientServerConnection.h"
#include "qmDisplayThread.h"
#include "qmMemoryDisplay.h"
#include "qmMessage.h"
#include "qmPixelConverter.h"
#include "qmPixelFormat.h"
#include "qmRefScene.h"
#include "qmWindowRegistry.h"
#include "refserver.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The process's peak resident size in kB; restartPeak starts it over from the current size.
void restartPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
long peakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

qmMemoryDisplay* memoryDisplay(qmClientSession* s) {
    if (!s || !s->display()) return nullptr;
    return dynamic_cast<qmMemoryDisplay*>(s->display()->display());
}

std::vector<uint8_t> windowPixels(qmMemoryDisplay& display, int32_t id) {
    qmWindowPixels px;
    if (!display.readBack(qmWindowRegistry::instance().nativeOf(id), px)) return {};
    return px.bits;
}

// ---- the session-manager connection -------------------------------------------------------------

struct ManagerCase {
    const char* session; // "huge": a length past the client's caps; otherwise one within them
    const char* report;
};

class HostileManager : public testing::TestWithParam<ManagerCase> {};

// A notice before the stop's reply claims far more bytes than are sent: the stop fails with an
// Error within the time-out and the connection counts as broken, as after a disconnect.
TEST_P(HostileManager, TheCallFailsWithAnErrorAndTheConnectionIsBroken) {
    const ManagerCase h = GetParam();
    ScopedEnv timeout("QM_SERVER_TIMEOUT", std::string("2"));
    DiagnosticCapture reports;
    // A paced stream: frames as fast as acknowledgements allow churn memory enough to move the
    // peak under AddressSanitizer's quarantine, which is not what is measured here.
    auto server = std::make_unique<RefServer>(std::vector<std::string>{
        "--windows", "1", "--fps", "10", "--hostile", "huge-length-manager"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server->port(), h.session, started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;

    restartPeak();
    const long peak = peakKb();
    auto stopping = std::async(std::launch::async, [&] { return c->stopSession(h.session); });
    const bool ended = stopping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) server.reset(); // the end of the server's side frees the stop
    EXPECT_TRUE(ended) << "the stop hung";
    EXPECT_EQ(stopping.get(), ConnectionClosed);
    EXPECT_LT(peakKb() - peak, 64 * 1024) << "the client allocated what the server claimed";
    EXPECT_TRUE(c->isDisconnected());
    EXPECT_TRUE(reports.waitFor(h.report)) << "expected \"" << h.report << "\" in:\n"
                                           << reports.text();
    EXPECT_TRUE(waitEvent(*c, qmRPCEvent::kDisconnect))
        << "the client goes on as after a disconnect";
    const auto closing = Clock::now();
    c.reset();
    EXPECT_LT(secondsSince(closing), 5.0) << "closing the connection hung";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HostileManager,
    testing::Values(
        ManagerCase{"huge",
                    "Error: The session manager sent a message 0x40021002 that could not be read"},
        ManagerCase{"short", "Error: The session manager's message 0x40021002 did not arrive whole "
                             "within 2 s"}),
    [](const auto& info) { return std::string(info.param.session); });

// ---- the UI and GL connections of a session ----------------------------------------------------

// The window the server's UI modes draw into, and the one the misread stream would make.
constexpr int32_t kSpare = 100;

struct StreamCase {
    const char* mode;
    const char* session; // picks the variant of the mode
    const char* report;  // what the client must say
    bool glSurvives;     // ordinary frames go on being drawn in window 1
    bool spare;          // window kSpare exists and stays blank
    bool uiSurvives = false; // kSpare + 1 is then made and drawn; otherwise it never appears
};

class HostileSession : public testing::TestWithParam<StreamCase> {};

TEST_P(HostileSession, ClientReportsWithoutHugeAllocationsOrHangs) {
    const StreamCase h = GetParam();
    DiagnosticCapture reports;
    RefServer server({"--windows", "1", "--size", "32x24", "--fps", "30", "--hostile", h.mode});
    restartPeak();
    const long peak = peakKb();
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), h.session, started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;

    EXPECT_TRUE(reports.waitFor(h.report)) << "expected \"" << h.report << "\" in:\n"
                                           << reports.text();
    EXPECT_LT(peakKb() - peak, 64 * 1024) << "the client allocated what the server claimed";
    ASSERT_TRUE(waitUntil([&] { return memoryDisplay(s) != nullptr; }));
    qmMemoryDisplay& display = *memoryDisplay(s);
    if (h.spare) {
        ASSERT_TRUE(waitUntil([&] { return qmWindowRegistry::instance().nativeOf(kSpare) != 0; }));
        const std::vector<uint8_t> spare = windowPixels(display, kSpare);
        ASSERT_FALSE(spare.empty());
        EXPECT_TRUE(std::all_of(spare.begin(), spare.end(), [](uint8_t b) { return b == 0; }))
            << "window " << kSpare << " shows what it was never sent whole";
        if (h.uiSurvives) {
            // One bad entry is dropped alone: the messages after it are carried out.
            EXPECT_TRUE(waitUntil([&] {
                const std::vector<uint8_t> next = windowPixels(display, kSpare + 1);
                return std::any_of(next.begin(), next.end(), [](uint8_t b) { return b != 0; });
            })) << "the window after the short contents was not made and drawn";
        } else {
            EXPECT_EQ(qmWindowRegistry::instance().nativeOf(kSpare + 1), 0u)
                << "a window made from a misread stream";
        }
    }
    if (h.glSurvives) {
        const std::vector<uint8_t> before = windowPixels(display, 1);
        EXPECT_TRUE(waitUntil([&] { return windowPixels(display, 1) != before; }))
            << "no ordinary frame was drawn afterwards";
    }
    const auto begin = Clock::now();
    EXPECT_EQ(c->stopSession(h.session), NoError);
    c.reset();
    EXPECT_LT(secondsSince(begin), 10.0) << "stopping hung";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileSession,
    testing::Values(
        StreamCase{"huge-count-ui", "h",
                   "Warning: Session h: the UI connection sent a message 0x00070008 that could "
                   "not be read",
                   true, false},
        StreamCase{"huge-count-ui", "stacking",
                   "Warning: Session stacking: the UI connection sent a message "
                   "0x0007000a that could not be read",
                   true, false},
        StreamCase{"huge-count-ui", "within",
                   "Warning: Session within: the UI connection sent a message 0x00070008 "
                   "that could not be read",
                   true, false},
        StreamCase{"truncated-ui-close", "h",
                   "Warning: Session h: the UI connection sent a message 0x00070008 that "
                   "could not be read",
                   true, true},
        StreamCase{"truncated-ui-continue", "h",
                   "Warning: Window contents for window 100 carry 384 bytes where 16x12 "
                   "pixels need 768, dropped",
                   true, true, true},
        StreamCase{"huge-length-gl", "h", "Warning: Session h: the GL connection failed", false,
                   false},
        StreamCase{"huge-length-gl", "rects", "Warning: Session rects: the GL connection failed",
                   false, false},
        StreamCase{"huge-length-gl", "within", "Warning: Session within: the GL connection failed",
                   false, false}),
    [](const auto& info) {
        std::string name = std::string(info.param.mode) + "_" + info.param.session;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Session ports that accept and never answer: each opening exchange waits at most the time-out,
// then the session stops with an Error naming the connection, and nothing after it hangs.
TEST(HostileSessionPorts, ASilentSessionStopsAtTheTimeOut) {
    ScopedEnv timeout("QM_SERVER_TIMEOUT", std::string("2"));
    DiagnosticCapture reports;
    RefServer server({"--windows", "1", "--hostile", "silent-session"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "silent", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;
    EXPECT_TRUE(waitUntil([&] { return s->ended(); }, 15000))
        << "the session still waits for its opening exchange";
    EXPECT_FALSE(s->connected());
    const char* expected = "Warning: Session silent ended: the UI connection did not answer its "
                           "opening exchange within 2 s";
    EXPECT_TRUE(reports.waitFor(expected)) << reports.text();
    // The end reaches whoever reads the connection's events, with the same reason, and the
    // session can leave the list so that the same name can start again.
    std::unique_ptr<qmRPCEvent> failed = waitEvent(*c, qmXQuarvelEvent::kSessionFailed);
    ASSERT_TRUE(failed);
    const auto& f = static_cast<const qmSessionFailedEvent&>(*failed);
    EXPECT_EQ(f.sessionName, "silent");
    EXPECT_FALSE(f.noOutcome);
    EXPECT_EQ(f.reason, std::string(expected).substr(std::strlen("Warning: ")));
    EXPECT_EQ(c->dropSession("silent"), NoError);
    EXPECT_EQ(c->findSession("silent"), nullptr);
    EXPECT_EQ(c->dropSession("silent"), NoEntry);
    const auto begin = Clock::now();
    EXPECT_EQ(c->stopSession("silent"), NoError);
    c.reset();
    EXPECT_LT(secondsSince(begin), 5.0) << "the stop or the log-out hung";
}

// Contents partly outside a window are clipped to it (the part inside drawn), contents wholly
// outside are dropped, each with a Warning; nothing is written past the window's pixels.
TEST(HostileSessionContents, ContentsOutsideTheWindowAreClipped) {
    DiagnosticCapture reports;
    RefServer server({"--windows", "1", "--size", "32x24", "--hostile", "contents-outside"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "out", started));
    qmClientSession* s = started.session;
    for (const char* expected :
         {"Warning: Window contents at 8,6 of 16x12 reach outside window 100 (16x12), clipped",
          "Warning: Window contents at -12,-9 of 16x12 reach outside window 100 (16x12), clipped",
          "Warning: Window contents at 46,0 of 8x8 lie outside window 100 (16x12), dropped"})
        EXPECT_TRUE(reports.waitFor(expected)) << "expected \"" << expected << "\" in:\n"
                                               << reports.text();
    qmMemoryDisplay* display = memoryDisplay(s);
    ASSERT_TRUE(display);
    qmWindowPixels px;
    ASSERT_TRUE(display->readBack(qmWindowRegistry::instance().nativeOf(kSpare), px));
    ASSERT_EQ(px.width, 16);
    ASSERT_EQ(px.height, 12);
    ASSERT_EQ(px.format.bytesPerPixel, 4);
    // The scene the server drew from, in the window's own layout.
    qmRefScene scene(16, 12, uint32_t(kSpare));
    scene.render(0);
    std::vector<uint8_t> drawn(16 * 12 * 4);
    qmPixelView from{
        16,   12, buildFormat(10, 0),
        true, 0,  reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(scene.pixels().data()))};
    qmPixelView to{16, 12, px.format, true, 0, drawn.data()};
    qmPixelConverter converter(from, to, qmCheckOrientation);
    if (converter.needsWork())
        converter.run();
    else
        std::memcpy(drawn.data(), scene.pixels().data(), drawn.size());
    // Each window pixel comes from the scene at (sx, sy), or is untouched (zero) when sx < 0.
    auto wrongPixels = [&] {
        const std::vector<uint8_t> bits = windowPixels(*display, kSpare);
        if (bits.size() != drawn.size()) return -1;
        int wrong = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                int sx = -1, sy = -1;
                if (x >= 8 && y >= 6)
                    sx = x - 8, sy = y - 6;
                else if (x < 4 && y < 3)
                    sx = x + 12, sy = y + 9;
                for (int b = 0; b < 3; ++b) {
                    const uint8_t want = sx < 0 ? 0 : drawn[size_t(sy * 16 + sx) * 4 + size_t(b)];
                    wrong += bits[size_t(y * 16 + x) * 4 + size_t(b)] != want;
                }
            }
        return wrong;
    };
    EXPECT_TRUE(waitUntil([&] { return wrongPixels() == 0; }))
        << wrongPixels()
        << " bytes differ: the inside parts are not drawn exactly, or something was drawn "
           "elsewhere";
    started.connection.reset();
}

} // namespace
