// Running sessions against qmrefserver over 127.0.0.1 with the in-memory display: start, outcome,
// the three connections, windows, parameter changes in order, the image stream pixel for pixel,
// stop and termination; both revisions, one session thread or three.
#include "../rpc/loopback.h"
#include "diagnostic_capture.h"
#include "qmClientServerConnection.h"
#include "qmCompressor.h"
#include "qmDisplayThread.h"
#include "qmEventProtocol.h"
#include "qmGlProtocol.h"
#include "qmMemoryDisplay.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmPixelConverter.h"
#include "qmRefScene.h"
#include "qmServerImageEncoder.h"
#include "qmSystem.h"
#include "qmUiProtocol.h"
#include "qmWindowRegistry.h"
#include "recording_server.h"
#include "refserver.h"
#include "session_helpers.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <zlib.h>

namespace {

qmMemoryDisplay* memoryDisplay(qmClientSession* s) {
    if (!s || !s->display()) return nullptr;
    return dynamic_cast<qmMemoryDisplay*>(s->display()->display());
}

std::string scriptFile(const std::string& name, const std::string& text) {
    std::string path = testDir() + name;
    std::ofstream(path) << text;
    return path;
}

struct Mode {
    const char* protocol;
    const char* threads;
};

std::string modeName(const testing::TestParamInfo<Mode>& info) {
    return std::string(info.param.protocol[2] == '4' ? "v34" : "v35") + "_threads" + info.param.threads;
}

class Lifecycle : public testing::TestWithParam<Mode> {
protected:
    bool is35() const { return GetParam().protocol[2] == '5'; }
};

TEST_P(Lifecycle, StartWindowsParametersStopAndTermination) {
    ScopedEnv threads("QM_SESSION_THREADS", std::string(GetParam().threads));
    ScopedEnv latency("QM_LATENCY", std::nullopt);
    RecordingServer server(
        {"--protocol", GetParam().protocol, "--windows", "2", "--size", "40x30", "--fps", "20"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "s1", started,
                     {.screens = {0}, .beforeOutcome = [](qmClientServerConnection& c) {
                          EXPECT_EQ(c.sessionState(), qmSessionState::StartSent);
                          // Kept for the session-to-be; another name is refused.
                          EXPECT_EQ(c.setCompressor("s1", "None"), BadState);
                          EXPECT_EQ(c.setSpoiling("s1", 0), BadState);
                          EXPECT_EQ(c.setCompressor("other", "None"), NoEntry);
                          EXPECT_EQ(c.setLatency("other", 3), NoEntry);
                      }}));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;
    EXPECT_EQ(c->sessionState(), qmSessionState::Active);
    ASSERT_EQ(c->sessionCount(), 1u);
    EXPECT_EQ(s->config().basePort, started.outcome().basePort);
    EXPECT_NE(s->config().basePort, uint16_t(server.port() + 1)) << "the real base port, not a placeholder";
    ASSERT_TRUE(waitUntil([&] { return s->connected(); }));
    const bool multi = std::string(GetParam().threads) == "3";
    EXPECT_TRUE(waitUntil([&] { return s->multiThreaded() == multi; })) << "the loop chosen after the exchanges";

    // The server's windows, created and mapped with their geometry.
    qmMemoryDisplay* display = memoryDisplay(s);
    ASSERT_TRUE(display);
    ASSERT_TRUE(waitUntil([&] { return display->windowCount() == 2; }));
    for (int32_t id : {1, 2}) {
        // The display makes the window before the window registry learns its number.
        qmNativeWindow native = 0;
        ASSERT_TRUE(waitUntil([&] {
            return (native = qmWindowRegistry::instance().nativeOf(id)) != 0;
        })) << id;
        qmMemoryDisplay::WindowState st{};
        ASSERT_TRUE(waitUntil([&] { return display->windowState(native, st) && st.visible; }));
        EXPECT_EQ(st.xWindow, int32_t(0x400000 + id));
        EXPECT_EQ(st.x, 10 + (id - 1) * 50);
        EXPECT_EQ(st.y, 20);
        EXPECT_EQ(st.width, 40);
        EXPECT_EQ(st.height, 30);
    }

    // Input round-trips: a pointer message in a window reaches the server's event connection.
    display->injectPointer(qmWindowRegistry::instance().nativeOf(1), 1, 5, 6, true);
    EXPECT_TRUE(server.waitFor([](const std::string& l) {
        return l.rfind("EVENT 1 EventPointer 1 15 26 4194305", 0) == 0;
    })) << "EventPointer at the overlay window's screen position, with its X window number";
    // ... and the server's marker (a yellow cross) follows it in the streamed frames.
    auto pixelAt = [&](qmNativeWindow native, int32_t x, int32_t y) {
        qmWindowPixels px;
        uint32_t v = 0;
        if (display->readBack(native, px) && px.bits.size() >= size_t(px.width) * px.height * 4)
            std::memcpy(&v, px.bits.data() + (size_t(y) * px.width + x) * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_TRUE(waitUntil([&] { return pixelAt(qmWindowRegistry::instance().nativeOf(1), 5, 6) == 0xFFE600; }))
        << "the marker at the pointer";

    // After the connections are up: sent at once, after the pending ones.
    EXPECT_EQ(c->setSpoiling("s1", 1), NoError);
    EXPECT_EQ(c->setLatency("s1", 7), NoError);
    EXPECT_EQ(c->setZlib("s1", true), NoError);
    std::vector<std::string> expected = {"EventSetCompressor -1", "EventSetSpoiling 0", "EventSetLatency 2",
                                         "EventSetSpoiling 1", "EventSetLatency 7"};
    if (is35()) expected.push_back("EventSetZlib 1");
    std::vector<std::string> got = server.parameterLines(expected.size());
    ASSERT_GE(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], "EVENT 1 " + expected[i]);

    // The state reports become events naming the compressor.
    auto params = waitEvent(*c, qmXQuarvelEvent::kSessionParameters);
    ASSERT_TRUE(params);
    EXPECT_EQ(static_cast<qmSessionParametersEvent&>(*params).sessionName, "s1");
    EXPECT_EQ(static_cast<qmSessionParametersEvent&>(*params).compressor, std::nullopt)
        << "raw pixels (compressor -1) have no codec name";
    // A compressor change is answered with a state report naming it; an unknown name changes
    // nothing.
    EXPECT_EQ(c->setCompressor("s1", "no such codec"), NoEntry);
    std::vector<std::string> codecs = qmServerCodecNames();
    ASSERT_FALSE(codecs.empty()) << "the codec module was not found";
    {
        ASSERT_EQ(c->setCompressor("s1", codecs[0].c_str()), NoError);
        bool named = false;
        for (int i = 0; i < 20 && !named; ++i) {
            auto report = waitEvent(*c, qmXQuarvelEvent::kSessionParameters);
            ASSERT_TRUE(report);
            named = static_cast<qmSessionParametersEvent&>(*report).compressor == codecs[0];
        }
        EXPECT_TRUE(named) << "a state report names " << codecs[0];
    }

    // Stop: the termination notice removes the session and its windows.
    EXPECT_EQ(c->stopSession("s1"), NoError);
    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(static_cast<qmSessionNoticeEvent&>(*notice).noticeType,
              qmSessionNoticeEvent::kTerminated);
    EXPECT_EQ(c->sessionCount(), 0u);
    EXPECT_EQ(c->sessionState(), qmSessionState::Idle);
    EXPECT_EQ(qmWindowRegistry::instance().nativeOf(1), 0u);
}

TEST_P(Lifecycle, ScriptedWindowEventsReachTheDisplay) {
    ScopedEnv threads("QM_SESSION_THREADS", std::string(GetParam().threads));
    // Window 7 is drawn before it is mapped: a mapped window the script has not drawn gets the
    // animated frames, which would paint over its contents.
    std::string script = scriptFile(
        "ui", "create 7 5 6 16 8\ncontents 7 0 0 16 8 0\nmap 7\n"
              "create 8 0 0 16 8\ncontents 8 0 0 16 8 1\n"
              "create 9 0 0 16 8\ncontents 9 0 0 16 8 2\n"
              "configure 7 1 2 16 8\nunmap 7\nstacking 9 42 7 43 8\n"
              "create 10 0 0 4 4\ndestroy 10\ncreate 11 0 0 100000 5\ncreate 12 0 0 -3 5\n"
              "configure 7 0 0 2000000000 2000000000\nmodes 1 1920 1080 120\n");
    // The script's windows replace the default ones: the display holds only those.
    RecordingServer server({"--protocol", GetParam().protocol, "--script", script});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "ui", started));
    qmClientSession* s = started.session;
    ASSERT_TRUE(waitUntil([&] { return s->videoModes().size() == 1; }));
    qmMemoryDisplay* display = memoryDisplay(s);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->windowCount(), 3u);
    EXPECT_EQ(qmWindowRegistry::instance().nativeOf(10), 0u) << "destroyed";
    EXPECT_EQ(qmWindowRegistry::instance().nativeOf(11), 0u) << "hostile sizes are dropped";
    EXPECT_EQ(qmWindowRegistry::instance().nativeOf(12), 0u);
    qmNativeWindow w7 = qmWindowRegistry::instance().nativeOf(7), w8 = qmWindowRegistry::instance().nativeOf(8),
                   w9 = qmWindowRegistry::instance().nativeOf(9);
    qmMemoryDisplay::WindowState st{};
    ASSERT_TRUE(display->windowState(w7, st));
    EXPECT_EQ(st.x, 1);
    EXPECT_EQ(st.y, 2);
    EXPECT_EQ(st.width, 16) << "a hostile size changes nothing";
    EXPECT_FALSE(st.visible);
    EXPECT_EQ(display->stackingOrder(), (std::vector<qmNativeWindow>{w9, w7, w8})) << "unknown ids dropped";
    // Raw, run-length and zlib contents are the scene's first frame, exactly.
    for (auto [native, id] : {std::pair{w7, 7}, std::pair{w8, 8}, std::pair{w9, 9}}) {
        qmRefScene scene(16, 8, uint32_t(id));
        scene.render(0);
        qmWindowPixels px;
        ASSERT_TRUE(display->readBack(native, px));
        ASSERT_EQ(px.bits.size(), size_t(16 * 8 * 4));
        for (size_t i = 0; i < 16 * 8; ++i) {
            uint32_t v;
            std::memcpy(&v, px.bits.data() + i * 4, 4);
            ASSERT_EQ(v & 0xFFFFFF, scene.pixels()[i] & 0xFFFFFF) << "window " << id << " pixel " << i;
        }
    }
    auto modes = s->videoModes();
    EXPECT_EQ(modes[0][0], 1920.0);
    EXPECT_EQ(modes[0][2], 120.0);
    EXPECT_EQ(modes[0][3], 1.0);
    started.connection.reset(); // deleting the connection ends its sessions
}

// A server that fixes a 2-byte UI layout while the display takes 4-byte pixels: the contents
// are converted and drawn whole, not refused for their size before conversion.
TEST(LifecycleContents, AFixedUiFormatOtherThanTheDisplaysIsConvertedAndDrawn) {
    std::string script = scriptFile("ui", "create 7 0 0 16 8\ncontents 7 0 0 16 8 0\nmodes 1 1920 1080 120\n");
    RecordingServer server({"--ui-format", "6", "--script", script});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "fmt", started));
    qmClientSession* s = started.session;
    ASSERT_TRUE(waitUntil([&] { return s->videoModes().size() == 1; })) << "the script did not run to its end";
    qmMemoryDisplay* display = memoryDisplay(s);
    ASSERT_TRUE(display);
    const qmPixelFormat sixteen = buildFormat(6, 0);
    {
        const int32_t id = 7;
        qmRefScene scene(16, 8, uint32_t(id));
        scene.render(0);
        // What the scene looks like after a trip through the 2-byte layout.
        std::vector<uint8_t> narrow(16 * 8 * 2), wide(16 * 8 * 4);
        qmPixelView from{16, 8, buildFormat(10, 0), true, 0,
                         reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(scene.pixels().data()))};
        qmPixelView mid{16, 8, sixteen, true, 0, narrow.data()};
        qmPixelView to{16, 8, buildFormat(10, 0), true, 0, wide.data()};
        qmPixelConverter(from, mid, qmCheckOrientation).run();
        qmPixelConverter(mid, to, qmCheckOrientation).run();
        qmWindowPixels px;
        ASSERT_TRUE(display->readBack(qmWindowRegistry::instance().nativeOf(id), px));
        ASSERT_EQ(px.bits.size(), wide.size());
        int differing = 0;
        for (size_t i = 0; i < 16 * 8; ++i)
            for (int b = 0; b < 3; ++b) differing += px.bits[i * 4 + b] != wide[i * 4 + b];
        EXPECT_EQ(differing, 0) << "window " << id << " does not show its contents";
    }
    started.connection.reset();
}

TEST(LifecycleEdges, TwoOutcomeNoticesInARowMakeOneSession) {
    RecordingServer server({"--windows", "1", "--hostile", "double-outcome"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "twice", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome)) << "the repeated notice is still an event";
    EXPECT_EQ(c->sessionCount(), 1u)
        << "the second outcome finds the session active and creates nothing";
    EXPECT_EQ(c->sessionState(), qmSessionState::Active);
    qmClientSession* s = c->findSession("twice");
    ASSERT_TRUE(s);
    EXPECT_TRUE(waitUntil([&] { return s->connected(); }));
    EXPECT_EQ(c->stopSession("twice"), NoError);
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionNotice));
    EXPECT_EQ(c->sessionCount(), 0u);
}

TEST(LifecycleEdges, ATerminationNoticeForAnUnknownNameKeepsTheListButResetsTheState) {
    RecordingServer server({"--windows", "1", "--hostile", "stranger-termination"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "mine", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(static_cast<qmSessionNoticeEvent&>(*notice).sessionName, "no-such-session");
    EXPECT_EQ(c->sessionCount(), 1u) << "the listed session stays";
    EXPECT_NE(c->findSession("mine"), nullptr);
    EXPECT_EQ(c->sessionState(), qmSessionState::Idle);
    EXPECT_EQ(c->currentSession(), nullptr) << "the current session is cleared all the same";
}

TEST(LifecycleEdges, AnEmptyLatencySettingMeansTwo) {
    ScopedEnv latency("QM_LATENCY", std::string());
    RecordingServer server({"--windows", "1"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "lat", started));
    EXPECT_TRUE(server.waitFor([](const std::string& l) { return l == "EVENT 1 EventSetLatency 2"; }));
}

// A session manager that hears a stop request and never answers: the stop ends at the
// time-out with the connection broken, and closing the connection (logging out) does not hang.
TEST(LifecycleEdges, AStopThatIsNeverAnsweredEndsAtTheTimeOut) {
    ScopedEnv timeout("QM_SERVER_TIMEOUT", std::string("1"));
    RecordingServer server({"--windows", "1", "--hostile", "silent-stop"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "mute", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(c->stopSession("mute"), ConnectionClosed);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 5.0);
    EXPECT_TRUE(c->isDisconnected());
    EXPECT_TRUE(waitEvent(*c, qmRPCEvent::kDisconnect)) << "the client goes on as after a disconnect";
    const auto closing = std::chrono::steady_clock::now();
    c.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 5.0);
}

TEST(LifecycleEdges, AServerSilentAfterAcceptFailsTheSetUpAtTheTimeOut) {
    ScopedEnv timeout("QM_SERVER_TIMEOUT", std::string("1"));
    RecordingServer server({"--hostile", "silent-after-accept"});
    ASSERT_NE(server.port(), 0);
    std::unique_ptr<qmClientServerConnection> c;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NE(connectAndLogin(server.port(), c), NoError);
    EXPECT_FALSE(c);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Lifecycle,
                         testing::Values(Mode{"3.4", "1"}, Mode{"3.4", "3"}, Mode{"3.5", "1"}, Mode{"3.5", "3"}),
                         modeName);

TEST(LifecycleRetry, ServerThatListensLateIsReachedOnARetry) {
    RecordingServer server({"--listen-delay", "2500", "--windows", "1"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "late", started));
    qmClientSession* s = started.session;
    EXPECT_TRUE(waitUntil([&] { return s->connected(); }, 20000));
    EXPECT_FALSE(s->ended());
}

TEST(LifecycleRetry, ServerThatNeverListensEndsTheSessionWithANotice) {
    DiagnosticCapture reports;
    RecordingServer server({"--no-session-listen"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "never", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;
    EXPECT_TRUE(waitUntil([&] { return s->ended(); }, 25000));
    EXPECT_FALSE(s->connected());
    const std::string text = reports.text();
    EXPECT_NE(text.find("Could not connect to Quarvel Session Manager, aborting session [Event Connection]."),
              std::string::npos)
        << text;
    EXPECT_EQ(c->sessionCount(), 1u) << "the session stays listed until its termination";
}

// The threading setting: "1" on an ordinary session is reported once, "3" is its default.
TEST(LifecycleThreads, ForcingSingleThreadedIsReported) {
    struct Case {
        const char* value;
        bool multi;
        bool notice;
    };
    for (Case k : {Case{"1", false, true}, Case{"3", true, false}, Case{"x", true, false}}) {
        ScopedEnv threads("QM_SESSION_THREADS", std::string(k.value));
        DiagnosticCapture reports;
        {
            RecordingServer server({"--windows", "1"});
            StartedSession started;
            ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "t", started));
            qmClientSession* s = started.session;
            ASSERT_TRUE(waitUntil([&] { return s->connected() && s->display(); }));
            ASSERT_TRUE(waitUntil([&] { return s->multiThreaded() == k.multi; })) << k.value;
        }
        const std::string text = reports.text();
        const std::string notice = "QM_SESSION_THREADS=" + std::string(k.value) + ": session forced to be single-threaded";
        size_t at = text.find(notice);
        EXPECT_EQ(at != std::string::npos, k.notice) << k.value << ": " << text;
        if (at != std::string::npos) {
            EXPECT_EQ(text.find(notice, at + 1), std::string::npos) << "once";
        }
        EXPECT_EQ(text.find("forced to be multi-threaded"), std::string::npos);
    }
}

// The server's spoiling, seen from a hand-driven session that does not acknowledge: with mode 0
// every frame comes in order; with mode 1 a second frame waits for the first one's
// acknowledgement.
TEST(LifecycleSpoiling, ModesHonourAcknowledgements) {
    for (uint32_t mode : {0u, 1u}) {
        RecordingServer server({"--windows", "1", "--size", "16x16", "--frames", "3"});
        ASSERT_NE(server.port(), 0);
        std::unique_ptr<qmClientServerConnection> c;
        ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
        ASSERT_EQ(c->protocol()->startSession(1, false, c->clientHostName(), false, "sp", {}), NoError);
        auto outcome = waitEvent(*c, qmXQuarvelEvent::kSessionOutcome);
        ASSERT_TRUE(outcome);
        const auto& o = static_cast<qmSessionOutcomeEvent&>(*outcome);
        qmSocketHandle sockets[3];
        for (int i = 0; i < 3; ++i) {
            sockets[i] = qmSocketCreateStream(0);
            ASSERT_TRUE(qmSocketConnect(sockets[i], loopbackAddress(), uint16_t(o.basePort + i)));
        }
        qmXClientEVProtocol ev(5);
        qmXClientUIProtocol ui(5);
        qmXClientGLProtocol gl(5);
        ASSERT_GT(ev.sendHello(sockets[0], o.key.data(), 8), 0);
        ASSERT_GT(ev.sendSpoiling(sockets[0], mode), 0);
        // A window's frames start once the client has shown it, which a client says by exposing
        // it (here all windows at once, as a refresh does).
        ASSERT_GT(ev.sendExposeAll(sockets[0]), 0);
        qmFormatOffer offer;
        qmCodecTable table;
        ASSERT_TRUE(ui.sendHello(sockets[1], o.key.data(), 8));
        ASSERT_TRUE(ui.receiveFormatOffer(sockets[1], offer));
        ASSERT_TRUE(ui.sendFormatReply(sockets[1], offer.format, offer.flag));
        ASSERT_TRUE(ui.sendCodecOffer(sockets[1]));
        ASSERT_TRUE(ui.receiveCodecTable(sockets[1], table));
        ASSERT_TRUE(gl.sendHello(sockets[2], o.key.data(), 8));
        ASSERT_TRUE(gl.receiveFormatOffer(sockets[2], offer));
        ASSERT_TRUE(gl.sendFormatReply(sockets[2], offer.format, offer.flag));
        ASSERT_TRUE(gl.sendCodecOffer(sockets[2], {}));
        ASSERT_TRUE(gl.receiveCodecTable(sockets[2], table));
        auto image = [&](qmImageFrame& frame) {
            int kind = 0;
            return qmSocketWaitReadable(sockets[2], 10000) == 1 &&
                   gl.receiveImage(sockets[2], kind, frame) == NoError && kind == qmGlImageKind;
        };
        qmImageFrame first;
        ASSERT_TRUE(image(first)) << mode;
        EXPECT_EQ(first.reset, 1) << "the first frame of a window resets";
        ASSERT_EQ(first.desc.rects.size(), 1u);
        EXPECT_EQ(first.desc.rects[0].width, 16) << "the first frame is whole";
        if (mode == 0) {
            for (int n = 1; n < 3; ++n) {
                qmImageFrame next;
                ASSERT_TRUE(image(next)) << "frame " << n << " comes without an acknowledgement";
                EXPECT_EQ(next.reset, 0);
            }
        } else {
            // The server says when it holds the next frame back; anything it had sent before
            // would already be waiting on the loopback socket.
            EXPECT_TRUE(server.waitFor([](const std::string& l) { return l.rfind("GL HOLD", 0) == 0; }))
                << "the server never held a frame back";
            EXPECT_EQ(qmSocketWaitReadable(sockets[2], 0), 0) << "no second frame in flight";
            ASSERT_TRUE(gl.sendImageAck(sockets[2]));
            qmImageFrame next;
            EXPECT_TRUE(image(next)) << "the acknowledgement releases the next frame";
        }
        for (qmSocketHandle sock : sockets) {
            qmSocketShutdown(sock, qmShutdownBoth);
            qmSocketClose(sock);
        }
    }
}

TEST(LifecycleKey, AWrongKindOrKeyIsRefused) {
    RecordingServer server({"--windows", "1"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "k", started));
    const uint16_t base = started.outcome().basePort;
    // A UI hello on the event port, and an event hello with a wrong key: both closed.
    struct Case {
        uint8_t kind;
        bool goodKey;
    };
    for (Case k : {Case{qmUiConnection, true}, Case{qmEventConnection, false}}) {
        qmSocketHandle sock = qmSocketCreateStream(0);
        ASSERT_TRUE(qmSocketConnect(sock, loopbackAddress(), base));
        std::array<uint8_t, 8> key = started.outcome().key;
        if (!k.goodKey) key[7] ^= 0xFF;
        uint8_t hello[14] = {0, 6, 0, 0, k.kind, 8};
        std::memcpy(hello + 6, key.data(), 8);
        ASSERT_EQ(sendAll(sock, hello, sizeof hello), 14);
        uint8_t byte;
        ASSERT_EQ(qmSocketWaitReadable(sock, 10000), 1);
        EXPECT_EQ(qmSocketReceive(sock, &byte, 1), 0) << "closed by the server";
        qmSocketClose(sock);
        std::string line;
        EXPECT_TRUE(server.waitFor([](const std::string& l) { return l.rfind("REJECTED", 0) == 0; }, &line));
    }
}

TEST(LifecycleZlib, EventSetZlibIsSilentOnTheOlderRevision) {
    RecordingServer server({"--protocol", "3.4", "--windows", "1"});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "z", started));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;
    ASSERT_TRUE(waitUntil([&] { return s->connected(); }));
    ASSERT_TRUE(waitUntil([&] { return c->setSpoiling("z", 2) == NoError; }));
    EXPECT_EQ(c->setZlib("z", true), NoError);
    EXPECT_EQ(c->setLatency("z", 9), NoError);
    // The latency, sent after the zlib request, marks that everything before it has arrived.
    EXPECT_TRUE(server.waitFor([](const std::string& l) { return l == "EVENT 1 EventSetLatency 9"; }));
    std::vector<std::string> got = server.parameterLines(0);
    for (const std::string& l : got) EXPECT_EQ(l.find("EventSetZlib"), std::string::npos) << l;
    EXPECT_NE(std::find(got.begin(), got.end(), "EVENT 1 EventSetSpoiling 2"), got.end());
}

TEST(LifecycleJoin, ASecondClientJoinsWhenTheMasterAccepts) {
    RecordingServer server({"--collaborative", "--join-requests", "--windows", "1"});
    // The guest logs in before the master starts the session.
    std::unique_ptr<qmClientServerConnection> guest;
    ASSERT_EQ(connectAndLogin(server.port(), guest), NoError);
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(
        startSession(server.port(), "shared", started, {.collaborative = true}));
    std::unique_ptr<qmClientServerConnection>& master = started.connection;
    ASSERT_EQ(guest->joinSession(loopbackAddress(), "shared"), NoError);
    EXPECT_EQ(guest->sessionState(), qmSessionState::JoinSent);
    auto request = waitEvent(*master, qmXQuarvelEvent::kJoinRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(master->answerJoinRequest(static_cast<qmJoinRequestEvent&>(*request).requestId, true), NoError);
    auto outcome = waitEvent(*guest, qmXQuarvelEvent::kSessionOutcome);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(static_cast<qmSessionOutcomeEvent&>(*outcome).status, 0) << "accepted";
    EXPECT_EQ(guest->ownUserId(), 2u);
    auto users = waitEvent(*master, qmXQuarvelEvent::kUserList);
    ASSERT_TRUE(users);
    EXPECT_EQ(static_cast<qmUserListEvent&>(*users).users.size(), 2u);
    // Both sessions come up (the guest's connections carry its own key).
    qmClientSession* s = guest->findSession("shared");
    ASSERT_TRUE(s);
    EXPECT_TRUE(waitUntil([&] { return s->connected(); }));
    // The guest does not hold the input: the state reports name user 1 as the active one.
    ASSERT_TRUE(waitEvent(*guest, qmXQuarvelEvent::kSessionParameters));
    EXPECT_FALSE(s->inputHolder());
    EXPECT_TRUE(master->findSession("shared")->inputHolder());
}

} // namespace
