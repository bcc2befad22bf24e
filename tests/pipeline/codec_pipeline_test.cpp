// The pipeline with the real codec module, fed by the reference server's scene and encoder: for
// every codec the loader finds, and raw pixels, with and without zlib, into the in-memory display
// and X11 (a private Xvfb at depth 24 and 16), the window holds after every frame what the
// codec's own expand makes of the frames (exactly the scene for the lossless codec and for raw
// pixels). Where the codec writes straight into the window's surface, the later frames write
// only the blocks that changed, and must still leave the whole picture right.
#include "codec_reference.h"
#include "diagnostic_capture.h"
#include "qmCompressor.h"
#include "qmCountingDisplay.h"
#include "qmExpandStage.h"
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmPixelConverter.h"
#include "qmRefScene.h"
#include "qmServerImageEncoder.h"
#include "qmWindowRegistry.h"
#include "qmX11Display.h"
#include "scripted_source.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <zlib.h>

namespace {

// The GL connection's codec table as the reference server offers it: registry order.
std::vector<std::pair<int32_t, std::string>> refCodecTable() {
    std::vector<std::pair<int32_t, std::string>> table;
    std::vector<std::string> names = qmServerCodecNames();
    for (size_t i = 0; i < names.size(); ++i) table.push_back({int32_t(i), names[i]});
    return table;
}

// Sets the pipeline up as a session's GL connection does: BGRx frames in the stream's row
// order from the scripted source, the reference server's codec table, drawn into the display in
// its own format. False when it does not start.
bool startCodecPipeline(qmImagePipeline& pipeline, ScriptedSource& source, qmDisplay& display,
                        bool streamTopDown, const qmPixelFormat& displayFormat, bool displayFlag) {
    pipeline.setSource(&source);
    pipeline.setStreamFormat(buildFormat(10, 0), streamTopDown);
    pipeline.setDisplayFormat(displayFormat, displayFlag);
    pipeline.setCodecTable(refCodecTable());
    pipeline.setDisplay(&display);
    return pipeline.start() == 0;
}

struct Case {
    int32_t codec; // registry position, -1 raw
    bool zlib;
    bool streamTopDown;
    const char* layout;
    int depth = 0;      // 0: the in-memory display; else X11 at this depth
    int32_t width = 61; // partial blocks on both edges; at 2 bytes a pixel 61 pads the rows
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return (c.codec < 0 ? std::string("raw") : "codec" + std::to_string(c.codec)) +
           (c.zlib ? "_zlib" : "") + (c.streamTopDown ? "_topdown" : "_bottomup") + "_" + c.layout +
           (c.depth ? "_x11_" + std::to_string(c.depth) + "_" + std::to_string(c.width) : "");
}

// Counts the images shown from the window's own surface, written there in place.
class PresentCounter : public qmCountingDisplay {
  public:
    using qmCountingDisplay::qmCountingDisplay;
    void present(qmNativeWindow n, uint64_t generation,
                 const std::vector<qmDrawRect>& rects) override {
        qmCountingDisplay::present(n, generation, rects);
        ++presented;
    }
    std::atomic<int> presented{0};
};

// Top-down BGRx words in the display's format, rows packed as readBack gives them.
std::vector<uint8_t> inFormat(const std::vector<uint32_t>& words, int32_t w, int32_t h,
                              const qmPixelFormat& f) {
    std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(f.bytesPerPixel));
    qmPixelView s{
        w,    h,     buildFormat(10, 0),
        true, w * 4, const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(words.data()))};
    qmPixelView d{w, h, f, true, w * f.bytesPerPixel, out.data()};
    qmPixelConverter convert(s, d, qmCheckOrientation | qmCheckStride);
    if (convert.needsWork())
        convert.run();
    else
        std::memcpy(out.data(), words.data(), out.size());
    return out;
}

class CodecPipeline : public testing::TestWithParam<Case> {};

TEST_P(CodecPipeline, WindowShowsWhatTheCodecExpands) {
    const Case c = GetParam();
    const int32_t w = c.width, h = 37;
    ASSERT_LT(c.codec, int32_t(qmModuleCount(qmCompressorTypes()))) << "the codec module was not found";

    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<qmDisplay> inner;
    if (c.depth) {
        xvfb = std::make_unique<XvfbServer>(
            XvfbOptions{.width = 320, .height = 240, .depth = c.depth});
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
        std::string error;
        inner = qmX11Display::create(qmDisplayBase::Desktop, xvfb->display(), error);
        ASSERT_TRUE(inner) << error;
    } else {
        inner = std::make_unique<qmMemoryDisplay>();
    }
    PresentCounter display(std::move(inner));
    qmPixelFormat format;
    bool flag = false;
    ASSERT_TRUE(display.displayFormat(format, flag));
    qmNativeWindow native = display.createWindow(0x400010, 0, 0, w, h);
    ASSERT_NE(native, 0u);
    display.showWindow(native);
    qmWindowRegistry::instance().add(5, native);
    ScriptedSource source;
    qmImagePipeline pipeline(qmReadStageThreads(c.layout));
    ASSERT_TRUE(startCodecPipeline(pipeline, source, display, c.streamTopDown, format, flag));

    auto shown = [&] {
        qmWindowPixels px;
        display.readBack(native, px);
        return px.bits;
    };
    auto showsExactly = [&](std::vector<uint32_t> words) {
        for (uint32_t& v : words)
            v &= 0xFFFFFF;
        const std::vector<uint8_t> want = inFormat(words, w, h, format);
        bool same = false;
        for (int i = 0; i < 500 && !(same = shown() == want); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return same;
    };

    const std::vector<std::string> names = qmServerCodecNames();
    const bool lossless = c.codec >= 0 && names[size_t(c.codec)] == "qmIFLLC";
    qmRefScene scene(w, h, 11);
    qmServerImageEncoder encoder;
    ASSERT_TRUE(encoder.selectCodec(c.codec));
    Reference reference(c.codec, w, h);
    std::vector<uint32_t> expected;
    for (uint32_t n = 0; n < 4; ++n) {
        scene.setPointer(int32_t(n * 9), int32_t(n * 5));
        scene.render(n);
        // The stream's row order as the server sends it.
        std::vector<uint32_t> rows = scene.pixels();
        if (!c.streamTopDown)
            for (int32_t y = 0; y < h / 2; ++y)
                std::swap_ranges(rows.begin() + size_t(y) * w, rows.begin() + size_t(y + 1) * w,
                                 rows.begin() + size_t(h - 1 - y) * w);
        std::vector<uint8_t> channel;
        ASSERT_TRUE(encoder.encode(7, reinterpret_cast<const uint8_t*>(rows.data()), w, h, 10, 2,
                                   c.streamTopDown, c.zlib, n == 0, channel));
        std::vector<uint8_t> plain = channel;
        if (c.zlib) {
            uLongf size = uint32_t(channel[0]) | uint32_t(channel[1]) << 8 |
                          uint32_t(channel[2]) << 16 | uint32_t(channel[3]) << 24;
            plain.resize(size);
            ASSERT_EQ(uncompress(plain.data(), &size, channel.data() + 4, uLong(channel.size() - 4)), Z_OK);
            ASSERT_EQ(size, plain.size());
        }
        // Lossless frames must arrive exactly; the others as the codec's own expand makes them.
        expected = lossless ? scene.pixels() : reference.apply(plain, c.streamTopDown, scene.pixels());
        Script s;
        s.drawable = 5;
        s.width = w;
        s.height = h;
        s.compressor = c.codec;
        s.zlib = c.zlib;
        s.channels = {channel};
        source.add(s);
        pipeline.pushInput();
        EXPECT_TRUE(showsExactly(expected)) << "after frame " << n;
        if (c.codec < 0) {
            EXPECT_TRUE(showsExactly(scene.pixels())) << "raw frames arrive exactly, frame " << n;
        }
    }
    // Codec frames that the codec writes in the display's own layout, into rows without
    // padding, with no frame of the window still on its way, go straight into the surface.
    const bool inPlace = c.codec >= 0 && pipeline.expand().output().number == 0 &&
                         (w * format.bytesPerPixel) % 4 == 0 &&
                         std::string(c.layout).find("_EXP") == std::string::npos;
    if (inPlace) {
        // The in-memory surface shows a frame once written; its showing comes just after.
        for (int i = 0; i < 500 && display.presented.load() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(display.presented.load(), 4);
    }
    pipeline.stop();
    qmWindowRegistry::instance().remove(5);
    display.destroyWindow(native);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (int32_t codec = -1; codec < 5; ++codec)
        for (bool zlib : {false, true})
            for (bool topDown : {false, true}) out.push_back({codec, zlib, topDown, zlib ? "IN_ZLIB" : "INZLIB"});
    out.push_back({0, true, false, "IN_ZLIB_EXP_CONV_DRAW"});
    for (int32_t codec = -1; codec < 5; ++codec)
        for (bool topDown : {false, true}) {
            out.push_back({codec, false, topDown, "INZLIB", 24, 61});
            out.push_back({codec, false, topDown, "INZLIB", 16, 61});
            out.push_back({codec, false, topDown, "INZLIB", 16, 62});
        }
    out.push_back({0, true, false, "IN_ZLIB_EXP_CONV_DRAW", 24, 61});
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllCodecs, CodecPipeline, testing::ValuesIn(cases()), caseName);

} // namespace

namespace {

// Frames of the reference server's scene through one encoder, pushed into a pipeline whose
// window is watched; switching codecs mid-stream must start every context afresh.
class CodecSwitch : public testing::Test {
protected:
    static constexpr int32_t w = 40, h = 24;
    void SetUp() override {
        ASSERT_GT(qmModuleCount(qmCompressorTypes()), 0u) << "the codec module was not found";
        native = display.createWindow(0x400020, 0, 0, w, h);
        qmWindowRegistry::instance().add(9, native);
        pipeline = std::make_unique<qmImagePipeline>(qmReadStageThreads("INZLIB"));
        ASSERT_TRUE(startCodecPipeline(*pipeline, source, display, true, buildFormat(10, 0), true));
    }
    void TearDown() override {
        if (pipeline) pipeline->stop();
        qmWindowRegistry::instance().remove(9);
    }
    // Encodes frame n with the given codec (a fresh encoder after a switch) and pushes it
    // (inline layout: drawn before pushInput returns).
    void push(int32_t codec, uint32_t n, int channels = 1) {
        if (codec != encoder.codec() || !started) {
            encoder = qmServerImageEncoder();
            ASSERT_TRUE(encoder.selectCodec(codec));
            started = true;
            first = true;
        }
        scene.render(n);
        Script s;
        s.drawable = 9;
        s.width = w;
        s.height = h;
        s.compressor = codec;
        for (int c = 0; c < channels; ++c) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(encoder.encode(c, reinterpret_cast<const uint8_t*>(scene.pixels().data()), w, h, 10,
                                       2, true, false, first, bytes));
            s.channels.push_back(bytes);
        }
        first = false;
        source.add(s);
        pipeline->pushInput();
    }
    std::vector<uint32_t> shown() {
        qmWindowPixels px;
        display.readBack(native, px);
        std::vector<uint32_t> words(size_t(w) * h);
        std::memcpy(words.data(), px.bits.data(), px.bits.size());
        return words;
    }

    qmMemoryDisplay display;
    qmNativeWindow native = 0;
    ScriptedSource source;
    std::unique_ptr<qmImagePipeline> pipeline;
    qmRefScene scene{w, h, 5};
    qmServerImageEncoder encoder;
    bool started = false, first = true;
};

TEST_F(CodecSwitch, ContextsStartAfreshAfterEveryCompressorChange) {
    const int32_t codec = 0;
    // Expected: what a fresh codec instance makes of the last frame, alone (a full frame).
    auto expectedAfter = [&](uint32_t n) {
        qmRefScene again(w, h, 5);
        for (uint32_t i = 0; i <= n; ++i) again.render(i);
        qmServerImageEncoder fresh;
        EXPECT_TRUE(fresh.selectCodec(codec));
        std::vector<uint8_t> frame;
        EXPECT_TRUE(fresh.encode(0, reinterpret_cast<const uint8_t*>(again.pixels().data()), w, h, 10, 2,
                                 true, false, true, frame));
        Reference ref(codec, w, h);
        return ref.apply(frame, true, again.pixels());
    };
    push(codec, 0);
    push(codec, 1);
    push(-1, 2);
    std::vector<uint32_t> raw = shown();
    for (uint32_t& v : raw) v &= 0xFFFFFF;
    std::vector<uint32_t> scenePixels = scene.pixels();
    for (uint32_t& v : scenePixels) v &= 0xFFFFFF;
    EXPECT_EQ(raw, scenePixels) << "raw frames are drawn as sent";
    push(codec, 3); // a new codec instance: its first frame must find its context
    std::vector<uint32_t> got = shown(), want = expectedAfter(3);
    for (uint32_t& v : got) v &= 0xFFFFFF;
    for (uint32_t& v : want) v &= 0xFFFFFF;
    EXPECT_EQ(got, want);
    EXPECT_EQ(pipeline->expand().currentId(), codec);
}

TEST_F(CodecSwitch, TwoChannelsUseTwoContextNumbers) {
    push(0, 0, 2);
    EXPECT_EQ(pipeline->expand().liveContexts(), (std::set<int32_t>{0, 1}));
}

} // namespace

namespace {

// A codec frame the codec refuses must not reach the window: the buffer the Expand stage writes
// into is reused, and holds another window's image when the codec leaves it alone.
TEST(RefusedFrame, LeavesTheWindowUnchangedAndIsReported) {
    ASSERT_GT(qmModuleCount(qmCompressorTypes()), 0u) << "the codec module was not found";
    const int32_t w = 32, h = 24, codec = 0;
    qmMemoryDisplay display;
    qmNativeWindow first = display.createWindow(0x400030, 0, 0, w, h);
    qmNativeWindow second = display.createWindow(0x400031, 0, 0, w, h);
    qmWindowRegistry::instance().add(21, first);
    qmWindowRegistry::instance().add(22, second);
    ScriptedSource source;
    qmImagePipeline pipeline(qmReadStageThreads("INZLIB")); // inline: drawn before pushInput returns
    ASSERT_TRUE(startCodecPipeline(pipeline, source, display, true, buildFormat(10, 0), true));

    auto frameOf = [&](uint32_t seed, int32_t context) {
        qmRefScene scene(w, h, seed);
        scene.render(seed);
        qmServerImageEncoder encoder;
        EXPECT_TRUE(encoder.selectCodec(codec));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(encoder.encode(context, reinterpret_cast<const uint8_t*>(scene.pixels().data()), w, h,
                                   10, 2, true, false, true, bytes));
        return bytes;
    };
    auto push = [&](int32_t drawable, std::vector<uint8_t> bytes) {
        Script s;
        s.drawable = drawable;
        s.width = w;
        s.height = h;
        s.compressor = codec;
        s.channels = {std::move(bytes)};
        source.add(s);
        pipeline.pushInput();
    };
    auto shown = [&](qmNativeWindow window) {
        qmWindowPixels px;
        display.readBack(window, px);
        return px.bits;
    };

    std::vector<uint8_t> secondFrame = frameOf(3, 0);
    push(22, secondFrame);
    push(21, frameOf(17, 0));
    const auto before = shown(second);
    ASSERT_NE(before, shown(first)) << "the two windows must show different images";

    DiagnosticCapture capture;
    std::vector<uint8_t> truncated(secondFrame.begin(), secondFrame.begin() + secondFrame.size() / 2);
    push(22, truncated);
    EXPECT_EQ(shown(second), before) << "a refused frame was drawn";
    EXPECT_NE(capture.text().find("Warning"), std::string::npos) << capture.text();

    pipeline.stop();
    qmWindowRegistry::instance().remove(21);
    qmWindowRegistry::instance().remove(22);
}

} // namespace

namespace {

// While frames are written into a window's surface in place, the display thread resizes the
// window, destroys it and makes it anew: nothing may crash or race, and once the window holds
// still, a whole frame and a changed one show exactly what the codec expands.
TEST(InPlaceWrites, SurviveTheWindowChangingAndGoingMidStream) {
    ASSERT_GT(qmModuleCount(qmCompressorTypes()), 0u) << "the codec module was not found";
    const int32_t w = 64, h = 40, codec = 0, drawable = 31;
    qmMemoryDisplay display;
    std::atomic<qmNativeWindow> native{display.createWindow(0x400040, 0, 0, w, h)};
    qmWindowRegistry::instance().add(drawable, native);
    ScriptedSource source;
    qmImagePipeline pipeline(qmReadStageThreads("IN_ZLIB")); // Expand and Draw on the zlib thread
    ASSERT_TRUE(startCodecPipeline(pipeline, source, display, true, buildFormat(10, 0), false));

    qmRefScene scene(w, h, 9);
    qmServerImageEncoder encoder;
    ASSERT_TRUE(encoder.selectCodec(codec));
    Reference reference(codec, w, h);
    std::vector<uint32_t> expected;
    auto push = [&](uint32_t n, bool reset) {
        scene.setPointer(int32_t(n % 50), int32_t(n % 30));
        scene.render(n);
        std::vector<uint8_t> channel;
        ASSERT_TRUE(encoder.encode(1, reinterpret_cast<const uint8_t*>(scene.pixels().data()), w, h,
                                   10, 2, true, false, reset, channel));
        expected = reference.apply(channel, true, scene.pixels());
        Script s;
        s.drawable = drawable;
        s.width = w;
        s.height = h;
        s.compressor = codec;
        s.channels = {channel};
        source.add(s);
        pipeline.pushInput();
    };

    std::atomic<bool> streaming{true};
    std::thread windows([&] { // the display thread's part
        for (int round = 0; streaming; ++round) {
            display.configureWindow(native, 0, 0, round % 2 ? w + 8 : w, h);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (round % 3 == 2) {
                qmWindowRegistry::instance().remove(drawable);
                display.destroyWindow(native);
                native = display.createWindow(0x400040, 0, 0, w, h);
                qmWindowRegistry::instance().add(drawable, native);
            }
        }
        display.configureWindow(native, 0, 0, w, h);
    });
    for (uint32_t n = 0; n < 200; ++n)
        push(n, n == 0);
    streaming = false;
    windows.join();

    auto showsExpected = [&] {
        std::vector<uint32_t> want = expected;
        for (uint32_t& v : want)
            v &= 0xFFFFFF;
        for (int i = 0; i < 500; ++i) {
            qmWindowPixels px;
            display.readBack(native, px);
            std::vector<uint32_t> words(size_t(w) * h);
            if (px.bits.size() == words.size() * 4)
                std::memcpy(words.data(), px.bits.data(), px.bits.size());
            for (uint32_t& v : words)
                v &= 0xFFFFFF;
            if (words == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    push(200, false); // the surface may be new: the first frame after the churn is written whole
    EXPECT_TRUE(showsExpected());
    push(201, false);
    EXPECT_TRUE(showsExpected());
    pipeline.stop();
    qmWindowRegistry::instance().remove(drawable);
}

} // namespace
