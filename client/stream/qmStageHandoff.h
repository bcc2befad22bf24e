// The hand-off in front of a stage that runs on a thread of its own: a bounded queue of frames,
// the semaphores that count its items and its free places, the lock over it, the thread that
// takes frames off it, and the close that ends all of them.
#pragma once
#include "qmImageFrame.h"
#include "qmThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class qmStageHandoff {
  public:
    // Runs on the hand-off's thread, once a frame, in the order the frames were put.
    using Consumer = std::function<void(std::unique_ptr<qmImageFrame> frame)>;

    // Room for `capacity` frames, the one the thread has in hand included: a producer that
    // finds no room waits, so that a slow stage slows down the one before it instead of letting
    // frames pile up.
    explicit qmStageHandoff(int32_t capacity = 1);
    qmStageHandoff(const qmStageHandoff&) = delete;
    qmStageHandoff& operator=(const qmStageHandoff&) = delete;
    // Closes.
    ~qmStageHandoff();

    // Starts the thread that hands each queued frame to `consume`. False when the thread could
    // not be made (reported at Halt); the hand-off is then closed.
    [[nodiscard]] bool open(Consumer consume);
    // Waits for a free place, then queues the frame. False once the hand-off is closed (also
    // when it closes during the wait); the frame is then freed, not consumed.
    bool put(std::unique_ptr<qmImageFrame> frame);
    // Wakes the thread and every producer waiting for a place, waits for the thread to finish
    // the frame in hand, and frees the frames still queued. Returns at once when already
    // closed; not to be called from the consumer.
    void close();

    bool closed() const { return closed_.load(); }

  private:
    void run();

    qmSemaphore items_{0};
    qmSemaphore space_;
    std::mutex queueLock_; // the queue and the closing of it
    std::deque<std::unique_ptr<qmImageFrame>> queue_;
    std::atomic<bool> closed_{false};
    Consumer consume_;
    std::mutex joinLock_; // two closers must not join the thread at once
    std::thread thread_;
};
