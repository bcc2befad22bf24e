#include "qmSessionUi.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

const char* const qmPipeCountTexts[10] = {"one pipe",   "two pipes",   "three pipes", "four pipes", "five pipes",
                                          "six pipes",  "seven pipes", "eight pipes", "nine pipes", "ten pipes"};
const char* const qmSpoilingTexts[3] = {"Spoiling OFF", "Spoiling ON", "Time-based"};

namespace {

constexpr const char* kNoticeCaption = "Quarvel Message";

// Detached notices still open: stop paths and tests wait for them to close.
std::mutex detachedMutex;
std::condition_variable detachedDone;
int detachedOpen = 0;

} // namespace

int qmShowNotice(qmNoticeBoxes& boxes, const std::string& text, uint32_t flags) {
    if (boxes.exitOnEnd()) return static_cast<int>(flags);
    return boxes.box(text, kNoticeCaption, flags | qmBoxTaskModal);
}

void qmShowNoticeDetached(qmNoticeBoxes& boxes, const std::string& text, uint32_t flags) {
    if (boxes.exitOnEnd()) return;
    {
        std::lock_guard<std::mutex> lock(detachedMutex);
        ++detachedOpen;
    }
    // The thread owns its copy of the text and frees it when the box closes.
    std::thread([&boxes, copy = text, flags] {
        boxes.box(copy, kNoticeCaption, flags | qmBoxTaskModal);
        std::lock_guard<std::mutex> lock(detachedMutex);
        --detachedOpen;
        detachedDone.notify_all();
    }).detach();
}

bool qmWaitDetachedNotices(int timeoutMs) {
    std::unique_lock<std::mutex> lock(detachedMutex);
    return detachedDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return detachedOpen == 0; });
}
