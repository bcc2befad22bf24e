#include "qmNamedSemaphore.h"
#include "qmSystem.h"
#include "qmThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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

    std::atomic<bool> acquired{false}, trying{false};
    std::thread other([&] {
        EXPECT_FALSE(lock.isHeldByCaller());
        trying = true;
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
    // Only once the other thread is at the lock does its not getting it prove anything.
    ASSERT_TRUE(eventually([&] { return trying.load(); }));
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
    // The count's shadow drops below zero once the waiter is in its wait.
    ASSERT_TRUE(eventually([&] { return sem.value() < 0; }));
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
    std::atomic<int> arriving{0};
    auto party = [&] {
        ++arriving;
        barrier.arrive();
        ++through;
    };
    std::thread a(party), b(party);
    ASSERT_TRUE(eventually([&] { return arriving.load() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through.load(), 0) << "the first two parties must wait";
    barrier.arrive(); // third: returns at once
    EXPECT_TRUE(eventually([&] { return through.load() == 2; }));
    a.join();
    b.join();

    // A fourth caller starts a new cycle and blocks.
    std::thread c(party);
    ASSERT_TRUE(eventually([&] { return arriving.load() == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through.load(), 2);
    std::thread d(party);
    barrier.arrive();
    c.join();
    d.join();
    EXPECT_EQ(through.load(), 4);
}

// A party that arrives again at once must wait for the next round and not take a release
// meant for a slower party of the round before: after every round, each party has arrived at
// least as often as the one looking. A barrier that lets rounds mix also strands the last
// parties, so the run is watched with a time-out and its state outlives stranded threads.
TEST(Barrier, RoundsStayDistinctWithASlowParty) {
    constexpr int kParties = 3;
    constexpr int kRounds = 20000;
    struct Run {
        qmBarrier barrier{kParties};
        std::atomic<int> arrivals[kParties] = {};
        std::atomic<int> early{0};
        qmSemaphore finished{0};
    };
    auto run = std::make_shared<Run>();
    auto party = [run](int self) {
        for (int round = 1; round <= kRounds; ++round) {
            // Party 0 is slow now and then, on both sides of the barrier.
            if (self == 0 && round % 64 == 0) std::this_thread::sleep_for(50us);
            run->arrivals[self].store(round);
            run->barrier.arrive();
            for (auto& other : run->arrivals)
                if (other.load() < round) ++run->early;
            if (self == 0 && round % 97 == 0) std::this_thread::yield();
        }
        run->finished.post();
    };
    for (int i = 0; i < kParties; ++i) std::thread(party, i).detach();
    std::atomic<int> done{0};
    std::thread watch([&] {
        for (int i = 0; i < kParties; ++i)
            if (run->finished.wait()) ++done;
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (done.load() < kParties && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const bool allDone = done.load() == kParties;
    if (!allDone) run->finished.close(); // stranded parties keep their share of the state
    watch.join();
    EXPECT_TRUE(allDone) << "parties were left waiting at the barrier";
    EXPECT_EQ(run->early.load(), 0) << "a party left a round before every party had arrived";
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
    unsigned expected = 0;
    for (uint64_t mask = qmActiveProcessorMask() & 0xF; mask; mask &= mask - 1) ++expected;
    EXPECT_EQ(qmProcessorCount(), expected);
    EXPECT_LE(qmProcessorCount(), 4u);
    qmYield();
}

} // namespace

namespace {

TEST(Semaphore, CloseReleasesWaitersAndRefusesLaterWaits) {
    qmSemaphore sem(0);
    std::atomic<int> refused{0};
    std::thread a([&] { refused += sem.wait() ? 0 : 1; });
    std::thread b([&] { refused += sem.wait() ? 0 : 1; });
    // Both must already wait, so that close is what releases them.
    ASSERT_TRUE(eventually([&] { return sem.value() == -2; }));
    sem.close();
    a.join();
    b.join();
    EXPECT_EQ(refused.load(), 2);
    sem.post();
    EXPECT_FALSE(sem.wait()) << "a closed semaphore stays closed";
}

} // namespace

namespace {

// The named semaphore stays while any owner lives, also when another owner ends first, and an
// owner that was killed does not keep it from going with the last live one.
TEST(NamedSemaphore, LastOwnerRemovesItAndAKilledOwnerDoesNotKeepIt) {
    const std::string name = "qm-test-semaphore-" + std::to_string(::getpid());
    {
        qmNamedSemaphore first(name, 0);
        ASSERT_TRUE(first.ok());
        {
            qmNamedSemaphore second(name, 0);
            ASSERT_TRUE(second.ok());
        }
        EXPECT_TRUE(qmNamedSemaphore::exists(name))
            << "the second owner removed it under the first";
    }
    EXPECT_FALSE(qmNamedSemaphore::exists(name)) << "the last owner left it behind";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qmNamedSemaphore owned(name, 0);
        ::_exit(owned.ok() ? 0 : 1); // ends without giving it up, as a killed client would
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(qmNamedSemaphore::exists(name));
    {
        qmNamedSemaphore next(name, 0);
        EXPECT_TRUE(next.ok()) << "a killed owner kept the next one from starting";
    }
    EXPECT_FALSE(qmNamedSemaphore::exists(name)) << "the killed owner kept it alive";
}

} // namespace
