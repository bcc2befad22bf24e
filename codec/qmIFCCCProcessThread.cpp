#include "qmIFCCCProcessThread.h"

#include <system_error>

bool qmIFCCCProcessThread::start(Work work, WorkerJob* job) {
    work_ = work;
    job_ = job;
    if (state_.load() == NotStarted) {
        state_.store(Idle);
        try {
            thread_ = std::thread(&qmIFCCCProcessThread::process, this);
        } catch (const std::system_error&) {
            state_.store(NotStarted);
            return false;
        }
    }
    go_.post();
    return true;
}

void qmIFCCCProcessThread::process(qmIFCCCProcessThread* self) {
    for (;;) {
        self->go_.wait();
        if (self->state_.load() == Stopping) break;
        self->state_.store(Running);
        self->work_(*self->job_);
        self->state_.store(Idle);
        self->done_.post();
    }
    self->state_.store(NotStarted);
}

void qmIFCCCProcessThread::kill() {
    if (state_.load() == NotStarted || !thread_.joinable()) return;
    state_.store(Stopping);
    go_.post();
    thread_.join();
}
