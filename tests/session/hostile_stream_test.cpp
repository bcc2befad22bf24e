// The client against a reference server that damages its GL stream on purpose: it never
// crashes or hangs, says what went wrong, and where the connection survives it goes on drawing
// the ordinary frames.
#include "diagnostic_capture.h"
#include "qmClientServerConnection.h"
#include "qmDisplayThread.h"
#include "qmMemoryDisplay.h"
#include "qmMessage.h"
#include "qmServerImageEncoder.h"
#include "qmWindowRegistry.h"
#include "refserver.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

struct Hostile {
    const char* mode;
    const char* compressor; // "None": raw pixels; "codec": the first codec of the module
    bool zlib;
    const char* report;     // what the client must say
    bool survives;          // ordinary frames are drawn afterwards
};

class HostileStream : public testing::TestWithParam<Hostile> {};

TEST_P(HostileStream, ClientReportsAndCarriesOn) {
    const Hostile h = GetParam();
    DiagnosticCapture reports;
    RefServer server({"--windows", "1", "--size", "32x24", "--fps", "30", "--hostile", h.mode});
    std::string compressor = h.compressor;
    if (compressor == "codec") {
        ASSERT_FALSE(qmServerCodecNames().empty()) << "the codec module was not found";
        compressor = qmServerCodecNames()[0];
    }
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(server.port(), "h", started,
                                         {.beforeOutcome = [&](qmClientServerConnection& c) {
                                             c.setCompressor("h", compressor.c_str());
                                             c.setZlib("h", h.zlib);
                                         }}));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;

    EXPECT_TRUE(reports.waitFor(h.report)) << "expected \"" << h.report << "\" in:\n"
                                           << reports.text();
    if (h.survives) {
        ASSERT_TRUE(waitUntil([&] { return s->display() && s->display()->display(); }));
        auto* display = dynamic_cast<qmMemoryDisplay*>(s->display()->display());
        ASSERT_TRUE(display);
        qmNativeWindow native = qmWindowRegistry::instance().nativeOf(1);
        auto pixels = [&] {
            qmWindowPixels px;
            display->readBack(native, px);
            return px.bits;
        };
        const auto after = pixels();
        EXPECT_TRUE(waitUntil([&] { return pixels() != after; })) << "no ordinary frame was drawn afterwards";
    }
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(c->stopSession("h"), NoError);
    c.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 10.0)
        << "stopping hung";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileStream,
    testing::Values(Hostile{"zlib-lie", "None", true, "Warning: Zlib", true},
                    Hostile{"codec-overclaim", "codec", false, "Warning: Expand: the codec refused", true},
                    Hostile{"absurd-geometry", "None", false, "Warning: Draw: a 30000x30000 image", true},
                    Hostile{"reset-mid-frame", "None", false, "Warning: Session h: the GL connection failed", false},
                    Hostile{"unknown-id", "None", false, "Warning: Session h: the GL connection failed", false}),
    [](const auto& info) {
        std::string name = info.param.mode;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

} // namespace
