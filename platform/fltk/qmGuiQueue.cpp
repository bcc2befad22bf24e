// The GUI message queue: other threads hand work to the GUI thread here. One wake-up is
// outstanding at a time, so the toolkit's own ring of wake-ups never fills.
#include "qmGuiToolkit.h"

#include <FL/Fl.H>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct SendState {
    bool done = false;
    bool dropped = false;
};

struct Item {
    std::function<void()> work;
    std::shared_ptr<SendState> send; // null for a post
};

std::mutex queueMutex;
std::condition_variable sendDone;
std::deque<Item> queue;
bool closed = false;
bool wakePending = false;
std::atomic<std::thread::id> guiThread{};

void wakeHandler(void*) { qmGuiDrain(); }

void wake() {
    // Called with queueMutex held.
    if (wakePending) return;
    wakePending = true;
    if (Fl::awake(&wakeHandler, nullptr) != 0) Fl::awake(); // ring full: the run loop drains too
}

bool enqueue(Item item) {
    std::lock_guard<std::mutex> guard(queueMutex);
    if (closed) return false;
    queue.push_back(std::move(item));
    wake();
    return true;
}

} // namespace

void qmGuiAdoptThread() { guiThread = std::this_thread::get_id(); }

bool qmGuiIsGuiThread() { return guiThread.load() == std::this_thread::get_id(); }

bool qmGuiPost(std::function<void()> work) { return enqueue(Item{std::move(work), nullptr}); }

bool qmGuiSend(std::function<void()> work) {
    if (qmGuiIsGuiThread()) {
        work();
        return true;
    }
    auto state = std::make_shared<SendState>();
    if (!enqueue(Item{std::move(work), state})) return false;
    std::unique_lock<std::mutex> lock(queueMutex);
    sendDone.wait(lock, [&] { return state->done || state->dropped; });
    return state->done;
}

void qmGuiDrain() {
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> guard(queueMutex);
            wakePending = false;
            if (queue.empty()) return;
            item = std::move(queue.front());
            queue.pop_front();
        }
        item.work();
        if (item.send) {
            std::lock_guard<std::mutex> guard(queueMutex);
            item.send->done = true;
            sendDone.notify_all();
        }
    }
}

void qmGuiCloseQueue() {
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> guard(queueMutex);
        closed = true;
        dropped.swap(queue);
        for (Item& item : dropped)
            if (item.send) item.send->dropped = true;
        sendDone.notify_all();
    }
    // The work objects are destroyed outside the lock: they may own anything.
}

void qmGuiReopenQueue() {
    std::lock_guard<std::mutex> guard(queueMutex);
    closed = false;
}
