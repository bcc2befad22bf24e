#include "qmPipelineMonitor.h"

#include "qmSystem.h"

namespace {

const char names[6][15] = {"Input", "Zlib", "Expand", "Convert", "Draw", "FPS"};

double counterSeconds() {
    static const double secondsPerTick = 1.0 / double(qmCounterFrequency());
    return double(qmCounterNow()) * secondsPerTick;
}

} // namespace

qmPipelineMonitor& qmPipelineMonitor::instance() {
    static auto* monitor = new qmPipelineMonitor();
    return *monitor;
}

qmPipelineMonitor::qmPipelineMonitor(Clock clock, FILE* out)
    : clock_(clock ? clock : &counterSeconds), out_(out) {}

void qmPipelineMonitor::start(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    Stats& s = entries_[i];
    s.samples[s.index] = clock_();
}

void qmPipelineMonitor::stop(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    Stats& s = entries_[i];
    s.samples[s.index] = clock_() - s.samples[s.index];
    if (++s.index == 10) {
        double sum = 0;
        for (double v : s.samples) sum += v;
        s.average = sum * 0.1;
        s.index = 0;
    }
}

void qmPipelineMonitor::tick(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    Stats& s = entries_[i];
    double now = clock_();
    s.samples[s.index] = now;
    if (++s.index == 9) {
        s.samples[9] = now - s.samples[0];
        s.average = s.samples[9] > 0 ? 9.0 / s.samples[9] : 0;
        s.index = 0;
    }
}

void qmPipelineMonitor::print() {
    std::lock_guard<std::mutex> guard(lock_);
    std::fputs("Performance     ", out_);
    for (int i = 0; i < 6; ++i) std::fprintf(out_, "%s: %lf  ", names[i], entries_[i].average);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void qmPipelineMonitor::beginDraw(bool enabled) {
    if (enabled) {
        bool due;
        {
            std::lock_guard<std::mutex> guard(lock_);
            due = drawn_ == 10;
            if (due) drawn_ = 1;
            ++drawn_;
        }
        if (due) print();
    }
    start(Draw);
    tick(Fps);
}
