// The image stream end to end: qmrefserver renders and encodes its scene, the client library
// receives it through its session and pipeline into the in-memory display. The window must hold
// what the codec's own expand makes of the server's frames (raw and lossless: the frames
// exactly), for every codec the loader finds, zlib on and off, both revisions, one session
// thread or three, and the pipeline's thread layouts.
#include "qmClientServerConnection.h"
#include "qmCompressor.h"
#include "qmDisplayThread.h"
#include "qmModule.h"
#include "qmProcess.h"
#include "qmSystem.h"
#include "qmWindowRegistry.h"
#include "expected_window.h"
#include "refserver.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

struct Case {
    int32_t codec; // registry position, -1 raw
    bool zlib;
    const char* protocol;
    const char* threads;
    const char* layout;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    std::string layout = c.layout;
    for (char& ch : layout)
        if (ch == '_') ch = 'x';
    return (c.codec < 0 ? std::string("raw") : "codec" + std::to_string(c.codec)) + (c.zlib ? "_zlib" : "") +
           (c.protocol[2] == '4' ? "_v34" : "_v35") + "_t" + c.threads + "_" + layout;
}

class StreamEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(StreamEndToEnd, WindowHoldsTheServersFrame) {
    const Case k = GetParam();
    std::vector<std::string> names = qmServerCodecNames();
    ASSERT_LT(k.codec, int32_t(names.size())) << "the codec module was not found";
    const int32_t w = 61, h = 37;
    const uint32_t frames = 4;
    ScopedEnv threads("QM_SESSION_THREADS", std::string(k.threads));
    ScopedEnv layout("QM_GL_THREADS", std::string(k.layout));

    RefServer server({"--protocol", k.protocol, "--windows", "1", "--size", "61x37", "--frames",
                      std::to_string(frames)});
    StartedSession started;
    ASSERT_NO_FATAL_FAILURE(startSession(
        server.port(), "e2e", started, {.beforeOutcome = [&](qmClientServerConnection& c) {
            // Chosen before the session exists: applied as soon as its connections are up.
            ASSERT_EQ(c.setCompressor("e2e", k.codec < 0 ? "None" : names[size_t(k.codec)].c_str()),
                      BadState);
            ASSERT_EQ(c.setZlib("e2e", k.zlib), BadState);
        }}));
    std::unique_ptr<qmClientServerConnection>& c = started.connection;
    qmClientSession* s = started.session;

    std::vector<uint32_t> scene;
    std::vector<uint32_t> expected = expectedImage(k.codec, w, h, frames, scene);
    // Lossless frames must arrive exactly; the others as the codec's own expand makes them.
    const bool exact = k.codec < 0 || names[size_t(k.codec)] == "qmIFLLC";
    if (exact) expected = scene;
    std::vector<uint32_t> now;
    if (!waitUntil([&] { return (now = shownImage(*s, 1, w, h)) == expected; })) {
        ADD_FAILURE() << "the window holds the codec's expansion of the last frame: "
                      << imageDifference(now, expected, w);
    }

    // After its frames the server ends the session; the notice removes it.
    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(static_cast<qmSessionNoticeEvent&>(*notice).noticeType,
              qmSessionNoticeEvent::kTerminated);
    EXPECT_EQ(c->sessionCount(), 0u);
}

std::vector<Case> cases() {
    const char* layouts[] = {"IN_ZLIB", "INZLIB", "IN_ZLIB_EXP_CONV_DRAW"};
    std::vector<Case> out;
    int i = 0;
    for (int32_t codec = -1; codec < 5; ++codec)
        for (const char* protocol : {"3.4", "3.5"})
            for (bool zlib : {false, true}) {
                if (zlib && protocol[2] == '4') continue; // no zlib in the older revision
                for (const char* threads : {"1", "3"}) out.push_back({codec, zlib, protocol, threads, layouts[i++ % 3]});
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllCodecs, StreamEndToEnd, testing::ValuesIn(cases()), caseName);

} // namespace
