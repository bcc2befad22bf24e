// The image stream end to end: qmrefserver renders and encodes its scene, the client library
// receives it through its session and pipeline into the in-memory display. The window must hold
// what the codec's own expand makes of the server's frames (raw and lossless: the frames
// exactly), for every codec the loader finds, zlib on and off, both revisions, one session
// thread or three, and the pipeline's thread layouts.
#include "qmClientServerConnection.h"
#include "qmCompressor.h"
#include "qmDisplayThread.h"
#include "qmMemoryDisplay.h"
#include "qmModule.h"
#include "qmProcess.h"
#include "qmSystem.h"
#include "qmWindowRegistry.h"
#include "expected_window.h"
#include "refserver.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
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
    ASSERT_TRUE(server.ok());
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "e2e", {}), NoError);
    // Chosen before the session exists: applied as soon as its connections are up.
    ASSERT_EQ(c->setCompressor("e2e", k.codec < 0 ? "None" : names[size_t(k.codec)].c_str()), BadState);
    ASSERT_EQ(c->setZlib("e2e", k.zlib), BadState);
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    qmClientSession* s = c->findSession("e2e");
    ASSERT_TRUE(s);

    std::vector<uint32_t> scene;
    std::vector<uint32_t> expected = expectedImage(k.codec, w, h, frames, scene);
    // Lossless frames must arrive exactly; the others as the codec's own expand makes them.
    const bool exact = k.codec < 0 || names[size_t(k.codec)] == "qmIFLLC";
    if (exact) expected = scene;
    auto shown = [&] {
        qmDisplayThread* d = s->display();
        auto* display = d ? dynamic_cast<qmMemoryDisplay*>(d->display()) : nullptr;
        qmNativeWindow native = qmWindowRegistry::instance().nativeOf(1);
        qmWindowPixels px;
        std::vector<uint32_t> words;
        if (!display || !native || !display->readBack(native, px) || px.bits.size() != size_t(w) * h * 4) return words;
        words.resize(size_t(w) * h);
        std::memcpy(words.data(), px.bits.data(), px.bits.size());
        for (uint32_t& v : words) v &= 0xFFFFFF;
        return words;
    };
    bool same = false;
    for (int i = 0; i < 2000 && !(same = shown() == expected); ++i) qmSleepMs(5);
    if (!same) {
        std::vector<uint32_t> now = shown();
        size_t differ = 0, first = 0, black = 0;
        for (size_t i = 0; i < now.size() && i < expected.size(); ++i) {
            if (now[i] != expected[i] && differ++ == 0) first = i;
            black += now[i] == 0;
        }
        ADD_FAILURE() << "the window holds the codec's expansion of the last frame: " << differ
                      << " of " << expected.size() << " pixels differ, the first at (" << first % w
                      << ", " << first / w << "); shown " << now.size() << " pixels, " << black
                      << " of them black";
    }

    // After its frames the server ends the session; the notice removes it.
    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(static_cast<qmSessionNoticeEvent&>(*notice).noticeType, 1);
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
