#include "diagnostic_capture.h"
#include "qmPipelineMonitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

double now = 0;
double fakeClock() { return now; }

TEST(Monitor, StageAverageAfterTenSamples) {
    qmPipelineMonitor m(&fakeClock, stdout);
    for (int i = 0; i < 9; ++i) {
        now = i;
        m.start(qmPipelineMonitor::Expand);
        now += 0.5;
        m.stop(qmPipelineMonitor::Expand);
    }
    EXPECT_EQ(m.average(qmPipelineMonitor::Expand), 0.0) << "no average before ten samples";
    m.start(qmPipelineMonitor::Expand);
    now += 1.5; // the tenth sample
    m.stop(qmPipelineMonitor::Expand);
    EXPECT_DOUBLE_EQ(m.average(qmPipelineMonitor::Expand), (9 * 0.5 + 1.5) / 10);
}

TEST(Monitor, FrameRateIsNineOverTheTimeOfNineTicks) {
    qmPipelineMonitor m(&fakeClock, stdout);
    now = 100;
    for (int i = 0; i < 9; ++i) {
        m.tick();
        now += 0.25;
    }
    // First to ninth tick: 8 x 0.25 s.
    EXPECT_DOUBLE_EQ(m.average(qmPipelineMonitor::Fps), 9 / 2.0);
}

TEST(Monitor, PrintsAtTheEleventhFrameThenEveryNinth) {
    FILE* out = std::tmpfile();
    qmPipelineMonitor m(&fakeClock, out);
    std::vector<int> printedAt;
    size_t lines = 0;
    for (int frame = 1; frame <= 30; ++frame) {
        m.beginDraw(true);
        m.endDraw();
        std::string s = fileText(out);
        size_t n = std::count(s.begin(), s.end(), '\n');
        if (n != lines) printedAt.push_back(frame);
        lines = n;
    }
    EXPECT_EQ(printedAt, (std::vector<int>{11, 20, 29}));
    std::string first = fileText(out).substr(0, fileText(out).find('\n') + 1);
    EXPECT_EQ(first, "Performance     Input: 0.000000  Zlib: 0.000000  Expand: 0.000000  "
                     "Convert: 0.000000  Draw: 0.000000  FPS: 0.000000  \n");
    std::fclose(out);

    FILE* quiet = std::tmpfile();
    qmPipelineMonitor off(&fakeClock, quiet);
    for (int frame = 0; frame < 30; ++frame) {
        off.beginDraw(false);
        now += 1;
        off.endDraw();
    }
    EXPECT_EQ(fileText(quiet), "");
    EXPECT_DOUBLE_EQ(off.average(qmPipelineMonitor::Draw), 1.0) << "averages are kept while quiet";
    std::fclose(quiet);
}

} // namespace
