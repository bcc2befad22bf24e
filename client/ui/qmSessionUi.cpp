#include "qmSessionUi.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kNoticeCaption = "Quarvel Message";

// Detached notices still open: stop paths and tests wait for them to close.
std::mutex detachedMutex;
std::condition_variable detachedDone;
int detachedOpen = 0;

} // namespace

int qmNoticeBoxes::notice(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return static_cast<int>(flags);
    return box(text, kNoticeCaption, flags | qmMbTaskModal);
}

void qmNoticeBoxes::noticeDetached(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return;
    {
        std::lock_guard<std::mutex> lock(detachedMutex);
        ++detachedOpen;
    }
    // The thread owns its copy of the text and frees it when the box closes.
    std::thread([this, copy = text, flags] {
        box(copy, kNoticeCaption, flags | qmMbTaskModal);
        std::lock_guard<std::mutex> lock(detachedMutex);
        --detachedOpen;
        detachedDone.notify_all();
    }).detach();
}

bool qmNoticeBoxes::waitDetachedNotices(int timeoutMs) {
    std::unique_lock<std::mutex> lock(detachedMutex);
    return detachedDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return detachedOpen == 0; });
}
