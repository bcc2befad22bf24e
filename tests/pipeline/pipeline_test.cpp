// The pipeline with a scripted image source and the in-memory display: raw and deflated
// frames, conversion to the display format, hostile frames, and start/stop under load.
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmWindowRegistry.h"
#include "scripted_source.h"
#include "window_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace {

// An RGBx (format 3) image, bottom-up, whose top-row-first pixel (x, y) is (x, y, x + y).
std::vector<uint8_t> rgbxImage(int32_t w, int32_t h) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = out.data() + (size_t(h - 1 - y) * w + x) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
            p[3] = 0x77;
        }
    return out;
}

std::vector<uint8_t> deflateWithLength(const std::vector<uint8_t>& raw, uint32_t announced) {
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> out(4 + size);
    compress(out.data() + 4, &size, raw.data(), raw.size());
    out.resize(4 + size);
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(announced >> (8 * i));
    return out;
}

// RGBx frames into the window, in the stage layout of the parameter.
class PipelineTest : public testing::TestWithParam<const char*>, protected WindowPipeline {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startPipeline(GetParam(), buildFormat(3, 0))); }
    void TearDown() override { stopPipeline(); }
    // Pushes n images and waits (at most 10 s) until the window shows the expected pixels.
    bool pushAndWait(int n, const std::function<bool()>& done) {
        for (int i = 0; i < n; ++i) pipeline->pushInput();
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // The window's pixel (x, y from the top) as BGRx bytes.
    std::array<uint8_t, 4> pixel(int32_t x, int32_t y) {
        qmWindowPixels px;
        display.readBack(native, px);
        const uint8_t* p = px.bits.data() + (size_t(y) * px.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static std::array<uint8_t, 4> expected(int32_t x, int32_t y) {
        // RGBx (x, y, x + y) converted to BGRx: blue = x + y, green = y, red = x, fourth byte 0.
        return {uint8_t(x + y), uint8_t(y), uint8_t(x), 0};
    }
};

TEST_P(PipelineTest, RawAndDeflatedFramesAreConvertedAndDrawn) {
    Script raw;
    raw.width = 16;
    raw.height = 8;
    raw.channels = {rgbxImage(16, 8)};
    source.add(raw);
    ASSERT_TRUE(pushAndWait(1, [&] { return pixel(15, 7) == expected(15, 7); }));
    EXPECT_EQ(pixel(0, 0), expected(0, 0));
    EXPECT_EQ(pixel(3, 5), expected(3, 5));

    // A deflated frame with an update rectangle, drawn at an offset.
    Script z;
    z.width = 4;
    z.height = 2;
    z.x = 10;
    z.y = 3;
    z.zlib = true;
    auto small = rgbxImage(4, 2);
    z.channels = {deflateWithLength(small, uint32_t(small.size()))};
    source.add(z);
    ASSERT_TRUE(pushAndWait(1, [&] { return pixel(13, 4) == expected(3, 1); }));
    EXPECT_EQ(pixel(10, 3), expected(0, 0));
    EXPECT_EQ(pixel(9, 3), expected(9, 3)) << "outside the frame nothing changed";
    EXPECT_EQ(source.acks.load(), 2);
}

TEST_P(PipelineTest, HostileFramesAreDroppedAndTheStreamGoesOn) {
    auto good = rgbxImage(16, 8);
    std::vector<Script> bad(5);
    for (Script& s : bad) {
        s.width = 16;
        s.height = 8;
    }
    bad[0].zlib = true; // announces far more than a 16 x 8 image
    bad[0].channels = {deflateWithLength(good, 0x7FFFFFFF)};
    bad[1].zlib = true; // truncated stream
    bad[1].channels = {deflateWithLength(good, uint32_t(good.size()))};
    bad[1].channels[0].resize(bad[1].channels[0].size() / 2);
    bad[2].zlib = true; // inflates to less than announced
    bad[2].channels = {deflateWithLength(std::vector<uint8_t>(100, 1), uint32_t(good.size()))};
    bad[3].channels = {std::vector<uint8_t>(good.begin(), good.begin() + 100)}; // short raw data
    bad[4].zlib = true; // no length at all
    bad[4].channels = {{1, 2}};
    for (Script& s : bad) source.add(s);
    Script ok;
    ok.width = 16;
    ok.height = 8;
    ok.channels = {good};
    source.add(ok);
    ASSERT_TRUE(pushAndWait(6, [&] { return pixel(15, 7) == expected(15, 7); }));
    EXPECT_EQ(pixel(1, 1), expected(1, 1));
}

TEST_P(PipelineTest, ImagesForUnknownWindowsAreNotDrawn) {
    Script s;
    s.drawable = 99;
    s.width = 16;
    s.height = 8;
    s.channels = {rgbxImage(16, 8)};
    source.add(s);
    pipeline->pushInput();
    Script mine = s;
    mine.drawable = 1;
    mine.rects = {{0, 0, 1, 1}};
    source.add(mine);
    ASSERT_TRUE(pushAndWait(1, [&] { return pixel(0, 0) == expected(0, 0); }));
    EXPECT_EQ(pixel(1, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PipelineTest,
                         testing::Values("INZLIB", "IN_ZLIB", "IN_ZLIB_EXP_CONV_DRAW", "IN_CONV"),
                         [](const auto& info) { return std::string(info.param); });

TEST(PipelineLifecycle, StartTwiceAndStopUnstarted) {
    qmImagePipeline p(qmReadStageThreads(nullptr));
    EXPECT_EQ(p.stop(), -1);
    EXPECT_EQ(p.start(), 0);
    EXPECT_EQ(p.start(), -1);
    EXPECT_EQ(p.stop(), 0);
    EXPECT_EQ(p.stop(), -1);
    EXPECT_EQ(p.start(), 0) << "a stopped pipeline starts again";
}

// A display whose drawing takes a while: stop must wait for the busy Draw thread without
// spinning on the processor meanwhile.
class SlowDisplay : public qmMemoryDisplay {
public:
    void drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) override {
        {
            std::lock_guard<std::mutex> g(lock);
            drawing = true;
        }
        changed.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        qmMemoryDisplay::drawImage(native, x, y, image);
    }
    bool waitDrawing() {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return drawing; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool drawing = false;
};

TEST(PipelineLifecycle, StopWaitsForABusyStageWithoutSpinning) {
    ScriptedSource source;
    SlowDisplay display;
    qmNativeWindow native = display.createWindow(0x400002, 0, 0, 16, 8);
    qmWindowRegistry::instance().add(2, native);
    qmImagePipeline p(qmReadStageThreads("IN_ZLIB_EXP_CONV_DRAW"));
    p.setSource(&source);
    p.setStreamFormat(buildFormat(3, 0), false);
    p.setDisplayFormat(buildFormat(10, 0), false);
    p.setDisplay(&display);
    std::clock_t startCpu = std::clock();
    ASSERT_EQ(p.start(), 0);
    Script s;
    s.drawable = 2;
    s.width = 16;
    s.height = 8;
    s.channels = {rgbxImage(16, 8)};
    source.add(s);
    p.pushInput();
    ASSERT_TRUE(display.waitDrawing());
    const auto wallStart = std::chrono::steady_clock::now();
    EXPECT_EQ(p.stop(), 0);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpuMs = double(std::clock() - startCpu) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_GT(wallMs, 100.0) << "stop returned while Draw was still busy";
    EXPECT_LT(cpuMs, 60.0) << "start and stop used the processor for " << cpuMs << " ms while waiting";
    qmWindowRegistry::instance().remove(2);
}

TEST(PipelineLifecycle, StopsMidStreamWithoutHangingOrLeaking) {
    for (int round = 0; round < 20; ++round) {
        ScriptedSource source;
        qmMemoryDisplay display;
        qmImagePipeline p(qmReadStageThreads("IN_ZLIB_EXP_CONV_DRAW"));
        p.setSource(&source);
        p.setStreamFormat(buildFormat(3, 0), false);
        p.setDisplayFormat(buildFormat(10, 0), true);
        p.setDisplay(&display);
        for (int i = 0; i < 50; ++i) {
            Script s;
            s.width = 64;
            s.height = 64;
            s.zlib = true;
            auto img = rgbxImage(64, 64);
            s.channels = {deflateWithLength(img, uint32_t(img.size()))};
            source.add(s);
        }
        p.start();
        std::atomic<bool> done{false};
        std::thread producer([&] {
            for (int i = 0; i < 50; ++i) p.pushInput();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        p.stop();
        producer.join();
        EXPECT_TRUE(done.load());
    }
}

} // namespace
