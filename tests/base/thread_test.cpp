#include "qmThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Polls a condition for at most two seconds.
template <class F> bool eventually(F condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(Lock, IsRecursiveAndBlocksOthersUntilTheLastUnlock) {
    qmLock lock;
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock());
    EXPECT_TRUE(lock.isHeldByCaller());

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        EXPECT_FALSE(lock.isHeldByCaller());
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired.load()) << "a second thread got the lock while it was still held";
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(lock.isHeldByCaller());
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(Lock, UnlockWithoutHoldingIsRefused) {
    qmLock lock;
    EXPECT_FALSE(lock.unlock());
    lock.lock();
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(lock.unlock());
    // Still usable afterwards.
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.unlock());
}

TEST(Semaphore, InitialCountLetsThatManyWaitsPass) {
    qmSemaphore sem(2);
    EXPECT_TRUE(sem.wait());
    EXPECT_TRUE(sem.wait());
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        sem.wait();
        passed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(passed.load());
    EXPECT_TRUE(sem.post());
    waiter.join();
    EXPECT_TRUE(passed.load());
}

TEST(Semaphore, PostStopsAtTheMaximum) {
    qmSemaphore sem(0x7FFFFFFE);
    EXPECT_TRUE(sem.post());
    EXPECT_FALSE(sem.post());
}

TEST(Barrier, OnePartyNeverBlocks) {
    qmBarrier barrier(1);
    for (int i = 0; i < 3; ++i) barrier.arrive();
}

TEST(Barrier, LastArriverReleasesTheOthersAndTheBarrierIsReusable) {
    qmBarrier barrier(3);
    std::atomic<int> through{0};
    auto party = [&] {
        barrier.arrive();
        ++through;
    };
    std::thread a(party), b(party);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through.load(), 0) << "the first two parties must wait";
    barrier.arrive(); // third: returns at once
    EXPECT_TRUE(eventually([&] { return through.load() == 2; }));
    a.join();
    b.join();

    // A fourth caller starts a new cycle and blocks.
    std::thread c(party);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through.load(), 2);
    std::thread d(party);
    barrier.arrive();
    c.join();
    d.join();
    EXPECT_EQ(through.load(), 4);
}

std::atomic<int> runs{0};
void countRun(void* arg) {
    ++runs;
    static_cast<qmSemaphore*>(arg)->post();
}

TEST(Thread, StartsOnceAndReportsASecondStart) {
    qmSemaphore done(0);
    qmThread thread;
    EXPECT_FALSE(thread.started());
    EXPECT_EQ(thread.start(&countRun, &done), NoError);
    EXPECT_TRUE(thread.started());
    EXPECT_EQ(thread.start(&countRun, &done), 0x10000004u);
    done.wait();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs.load(), 1);
}

TEST(Processors, CountUsesTheLowFourMaskBits) {
    unsigned n = qmProcessorCount();
    EXPECT_GE(n, 0u);
    EXPECT_LE(n, 4u);
    qmYield();
}

} // namespace

namespace {

TEST(Semaphore, CloseReleasesWaitersAndRefusesLaterWaits) {
    qmSemaphore sem(0);
    std::atomic<int> refused{0};
    std::thread a([&] { refused += sem.wait() ? 0 : 1; });
    std::thread b([&] { refused += sem.wait() ? 0 : 1; });
    std::this_thread::sleep_for(50ms);
    sem.close();
    a.join();
    b.join();
    EXPECT_EQ(refused.load(), 2);
    sem.post();
    EXPECT_FALSE(sem.wait()) << "a closed semaphore stays closed";
}

} // namespace
