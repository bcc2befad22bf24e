// The hand-off in front of a threaded stage: order, back-pressure and a close that neither
// hangs nor leaks, whoever is waiting at the time.
#include "qmStageHandoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<qmImageFrame> frameFor(int32_t drawable) {
    auto frame = std::make_unique<qmImageFrame>();
    frame->drawable = drawable;
    return frame;
}

// A consumer that can be held inside its call until the test lets it go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    int inside = 0;
    std::vector<int32_t> seen;

    void consume(std::unique_ptr<qmImageFrame> frame) {
        std::unique_lock<std::mutex> g(lock);
        ++inside;
        changed.notify_all();
        changed.wait(g, [&] { return open; });
        seen.push_back(frame->drawable);
    }
    bool waitSeen(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
    bool waitInside(int n) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return inside >= n; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(lock);
            open = true;
        }
        changed.notify_all();
    }
};

TEST(StageHandoff, ConsumesInOrder) {
    Gate gate;
    qmStageHandoff handoff;
    ASSERT_TRUE(handoff.open([&](std::unique_ptr<qmImageFrame> f) {
        gate.consume(std::move(f));
        gate.changed.notify_all();
    }));
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_TRUE(handoff.put(frameFor(i)));
    }
    ASSERT_TRUE(gate.waitSeen(100));
    handoff.close();
    std::lock_guard<std::mutex> g(gate.lock);
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(gate.seen[size_t(i)], i);
    }
}

TEST(StageHandoff, PutAfterCloseFailsAndCloseTwiceIsHarmless) {
    qmStageHandoff handoff;
    ASSERT_TRUE(handoff.open([](std::unique_ptr<qmImageFrame>) {}));
    handoff.close();
    EXPECT_TRUE(handoff.closed());
    EXPECT_FALSE(handoff.put(frameFor(1)));
    handoff.close();
}

TEST(StageHandoff, NeverOpenedClosesAtOnce) {
    qmStageHandoff handoff;
    handoff.close();
    EXPECT_FALSE(handoff.put(frameFor(1)));
}

TEST(StageHandoff, CloseWakesABlockedProducerAndWaitsForTheFrameInHand) {
    Gate gate;
    gate.open = false;
    qmStageHandoff handoff(2); // the frame in hand holds a place until it is done
    ASSERT_TRUE(handoff.open([&](std::unique_ptr<qmImageFrame> f) { gate.consume(std::move(f)); }));
    ASSERT_TRUE(handoff.put(frameFor(1))); // taken by the thread, which is held
    ASSERT_TRUE(gate.waitInside(1));
    ASSERT_TRUE(handoff.put(frameFor(2))); // fills the second place
    std::atomic<bool> third{true};
    std::thread producer([&] { third = handoff.put(frameFor(3)); }); // waits for a place
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread closer([&] { handoff.close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    producer.join();
    EXPECT_FALSE(third.load()) << "the waiting producer was turned away";
    gate.release(); // close returns only once the frame in hand is done
    closer.join();
    std::lock_guard<std::mutex> g(gate.lock);
    EXPECT_EQ(gate.seen, std::vector<int32_t>{1}) << "the queued frame was freed, not consumed";
}

TEST(StageHandoff, ManyProducersAndClosersRaceWithoutHanging) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> consumed{0};
        qmStageHandoff handoff(2);
        ASSERT_TRUE(handoff.open([&](std::unique_ptr<qmImageFrame>) { ++consumed; }));
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int32_t i = 0; i < 200; ++i)
                    if (!handoff.put(frameFor(i))) break;
            });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
        threads.emplace_back([&] { handoff.close(); });
        handoff.close();
        for (std::thread& t : threads)
            t.join();
        EXPECT_FALSE(handoff.put(frameFor(0)));
        EXPECT_LE(consumed.load(), 600);
    }
}

} // namespace
