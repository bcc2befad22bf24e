// Locks, semaphores, barriers and detached threads.
#pragma once
#include "qmErrorCode.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Recursive mutual exclusion: the owner may lock again; each lock is paired with one unlock.
class qmLock {
public:
    qmLock() = default;
    qmLock(const qmLock&) = delete;
    qmLock& operator=(const qmLock&) = delete;

    // Takes the lock, waiting without time-out; true once held by the caller.
    bool lock();
    // Gives up one level; the lock is free when the last level is given up. False when the
    // caller does not hold the lock (nothing changes then).
    bool unlock();
    bool isHeldByCaller() const;

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int32_t count_ = 0;
};

// Holds a qmLock for one scope.
class qmLockGuard {
public:
    explicit qmLockGuard(qmLock& lock) : lock_(lock) { lock_.lock(); }
    ~qmLockGuard() { lock_.unlock(); }
    qmLockGuard(const qmLockGuard&) = delete;
    qmLockGuard& operator=(const qmLockGuard&) = delete;

private:
    qmLock& lock_;
};

// Counting semaphore with the maximum count 0x7FFFFFFF.
class qmSemaphore {
public:
    explicit qmSemaphore(int32_t initial = 0);
    qmSemaphore(const qmSemaphore&) = delete;
    qmSemaphore& operator=(const qmSemaphore&) = delete;

    // Waits without time-out until the count is positive, then takes one. False once the
    // semaphore is closed.
    bool wait();
    // Adds one; false when the count is at its maximum.
    bool post();
    // Releases every waiter and makes every later wait return false at once: how a stopping
    // owner wakes threads that may only now be about to wait.
    void close();
    // Advisory shadow of the count (decremented before each wait); decides nothing.
    int32_t value() const { return value_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    int64_t count_;
    bool closed_ = false;
    std::atomic<int32_t> value_;
};

// All parties meet, then all go on; reusable at once. The last arriver never waits. Each round
// has its own number, so a party that arrives again at once waits for the next round instead of
// taking the release meant for a slower party of the round before.
class qmBarrier {
public:
    explicit qmBarrier(int parties);
    void arrive();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    uint64_t round_ = 0;
    int arrived_ = 0;
    const int parties_;
};

// A detached thread that starts at most once.
class qmThread {
public:
    using Routine = void (*)(void*);
    qmThread() = default;
    qmThread(const qmThread&) = delete;
    qmThread& operator=(const qmThread&) = delete;

    // NoError once the thread runs; 0x10000004 when this object was started before. A failed
    // creation is reported at Halt ("could not start thread, %s") and returned as a system code.
    qmErrorCode start(Routine routine, void* argument);
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Replaces the thread creation for tests: returns 0 or the errno of a failed creation.
using qmThreadCreateFn = int (*)(qmThread::Routine routine, void* argument);
void qmSetThreadCreate(qmThreadCreateFn create);

// Gives up the rest of the calling thread's time slice.
void qmYield();

// Number of set bits among the low four bits of the active-processor mask (0 to 4).
unsigned qmProcessorCount();
