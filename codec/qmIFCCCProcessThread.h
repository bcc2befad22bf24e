// One band worker: a persistent thread that runs its work function once per go signal.
#pragma once
#include "qmThread.h"

#include <atomic>
#include <thread>

struct WorkerJob;

class qmIFCCCProcessThread {
public:
    using Work = void (*)(WorkerJob&);
    enum State : int { NotStarted = 0, Running = 1, Idle = 2, Stopping = 3 };

    explicit qmIFCCCProcessThread(unsigned index) : index_(index) {}
    ~qmIFCCCProcessThread() { kill(); }
    qmIFCCCProcessThread(const qmIFCCCProcessThread&) = delete;
    qmIFCCCProcessThread& operator=(const qmIFCCCProcessThread&) = delete;

    // Runs the work once on the worker's own thread, starting the thread on first use. False
    // when no thread could be started; the caller then runs the work itself.
    bool start(Work work, WorkerJob* job);
    // Waits until the run begun by start has finished.
    void waitDone() { done_.wait(); }
    // Stops and joins the thread. The join matters: the module may be unloaded right after
    // its last instance is destroyed, so no worker may still be running module code then.
    void kill();

    unsigned index() const { return index_; }
    State state() const { return State(state_.load()); }

private:
    static void process(qmIFCCCProcessThread* self);

    unsigned index_;
    std::atomic<int> state_{NotStarted};
    Work work_ = nullptr;
    WorkerJob* job_ = nullptr;
    qmSemaphore go_{0};
    qmSemaphore done_{0};
    std::thread thread_;
};
