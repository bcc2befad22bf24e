#include "qmStageHandoff.h"

#include "qmMessage.h"
#include "qmSystem.h"

#include <system_error>
#include <utility>

qmStageHandoff::qmStageHandoff(int32_t capacity) : space_(capacity) {}

qmStageHandoff::~qmStageHandoff() {
    close();
}

bool qmStageHandoff::open(Consumer consume) {
    consume_ = std::move(consume);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        qmMessage(qmHalt, "could not start thread, %s",
                  qmSystemErrorText(e.code().value()).c_str());
        close();
        return false;
    }
    return true;
}

bool qmStageHandoff::put(std::unique_ptr<qmImageFrame> frame) {
    if (closed_ || !space_.wait()) return false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Checked under the lock that close takes to set it: nothing is queued after close has
        // emptied the queue.
        if (closed_) return false;
        queue_.push_back(std::move(frame));
    }
    items_.post();
    return true;
}

void qmStageHandoff::run() {
    while (items_.wait()) {
        std::unique_ptr<qmImageFrame> frame;
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (closed_) break;
            if (queue_.empty()) continue;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        consume_(std::move(frame));
        space_.post();
    }
}

void qmStageHandoff::close() {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        closed_ = true;
    }
    // Closing the semaphores wakes the thread and every producer waiting for a place, and turns
    // away those only about to wait.
    items_.close();
    space_.close();
    {
        std::lock_guard<std::mutex> guard(joinLock_);
        if (thread_.joinable()) thread_.join();
    }
    std::deque<std::unique_ptr<qmImageFrame>> left;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        left.swap(queue_);
    }
    // Freed outside the lock: a frame's buffer goes back to its pool, which has a lock of its own.
}
