#include "qmThread.h"

#include "qmMessage.h"
#include "qmSystem.h"

#include <bit>
#include <cerrno>
#include <system_error>

bool qmLock::lock() {
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ++count_;
        return true;
    }
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    count_ = 1;
    return true;
}

bool qmLock::unlock() {
    // Releasing a mutex the caller does not own is undefined here, so it is refused.
    if (!isHeldByCaller()) return false;
    if (--count_ >= 1) return true;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    count_ = 0;
    mutex_.unlock();
    return true;
}

bool qmLock::isHeldByCaller() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

qmSemaphore::qmSemaphore(int32_t initial) : count_(initial), value_(initial) {}

bool qmSemaphore::wait() {
    value_.fetch_sub(1);
    std::unique_lock<std::mutex> guard(mutex_);
    cond_.wait(guard, [this] { return count_ > 0 || closed_; });
    if (closed_) return false;
    --count_;
    return true;
}

void qmSemaphore::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
    cond_.notify_all();
}

bool qmSemaphore::post() {
    // Everything happens under the lock: a woken waiter may destroy the semaphore as soon as it
    // gets the lock back, so nothing may touch it after the unlock.
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ >= 0x7FFFFFFF) return false;
    ++count_;
    value_.fetch_add(1);
    cond_.notify_one();
    return true;
}

qmBarrier::qmBarrier(int parties) : parties_(parties) {}

void qmBarrier::arrive() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t round = round_;
    if (++arrived_ >= parties_) {
        arrived_ = 0;
        ++round_;
        // Under the lock: a released party may destroy the barrier once it holds the lock.
        released_.notify_all();
        return;
    }
    released_.wait(guard, [&] { return round_ != round; });
}

namespace {

int createDetached(qmThread::Routine routine, void* argument) {
    try {
        std::thread(routine, argument).detach();
        return 0;
    } catch (const std::system_error& e) {
        return e.code().value() ? e.code().value() : EAGAIN;
    }
}

std::atomic<qmThreadCreateFn> threadCreate{&createDetached};

} // namespace

void qmSetThreadCreate(qmThreadCreateFn create) {
    threadCreate = create ? create : &createDetached;
}

qmErrorCode qmThread::start(Routine routine, void* argument) {
    if (started_) return 0x10000004;
    int err = threadCreate.load()(routine, argument);
    if (err != 0) {
        qmMessage(qmHalt, "could not start thread, %s", qmSystemErrorText(err).c_str());
        return qmOsError(err);
    }
    started_ = true;
    return NoError;
}

void qmYield() { qmSleepMs(0); }

unsigned qmProcessorCount() { return unsigned(std::popcount(qmActiveProcessorMask() & 0xF)); }
