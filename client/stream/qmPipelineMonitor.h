// Rolling per-stage timings and the frame rate of the image pipeline; printed every ten drawn
// frames on standard output when QM_CLIENT_MONITOR is set.
#pragma once
#include <atomic>
#include <cstdio>
#include <mutex>

class qmPipelineMonitor {
public:
    enum Entry { Input = 0, Zlib = 1, Expand = 2, Convert = 3, Draw = 4, Fps = 5 };

    // The process's monitor, created at first use.
    static qmPipelineMonitor& instance();

    using Clock = double (*)(); // seconds
    explicit qmPipelineMonitor(Clock clock = nullptr, FILE* out = stdout);

    void start(int i);
    void stop(int i);
    void tick(int i = Fps);
    void print();
    // The Draw stage's bracket around one draw: prints every tenth frame when enabled, then
    // starts the draw timer and ticks the frame rate.
    void beginDraw(bool enabled);
    void endDraw() { stop(Draw); }

    // Frames the Input stage took off the GL connections, and GL frames drawn into windows, by
    // every pipeline of the process.
    void countReceived() { received_.fetch_add(1, std::memory_order_relaxed); }
    void countDrawn() { drawnFrames_.fetch_add(1, std::memory_order_relaxed); }
    long received() const { return received_.load(std::memory_order_relaxed); }
    long drawnFrames() const { return drawnFrames_.load(std::memory_order_relaxed); }

    double average(int i) const {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_[i].average;
    }

private:
    struct Stats {
        double average = 0;
        double samples[10] = {};
        int index = 0;
    };
    Clock clock_;
    FILE* out_;
    // The process has one monitor but may run several pipelines (one per session) at once.
    mutable std::mutex lock_;
    Stats entries_[6];
    int drawn_ = 0;
    std::atomic<long> received_{0}, drawnFrames_{0};
};

// Times one stage in the process's monitor on every path out of the scope that holds it.
class qmStageTimer {
  public:
    explicit qmStageTimer(int entry) : entry_(entry) {
        qmPipelineMonitor::instance().start(entry_);
    }
    ~qmStageTimer() { qmPipelineMonitor::instance().stop(entry_); }
    qmStageTimer(const qmStageTimer&) = delete;
    qmStageTimer& operator=(const qmStageTimer&) = delete;

  private:
    int entry_;
};
