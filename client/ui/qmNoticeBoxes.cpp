#include "qmNoticeBoxes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Detached notices still open: stop paths and tests wait for them to close.
std::mutex detachedMutex;
std::condition_variable detachedDone;
int detachedOpen = 0;

} // namespace

int qmNoticeBoxes::notice(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return static_cast<int>(flags);
    return box(text, qmNoticeCaption, flags | qmMbTaskModal);
}

void qmNoticeBoxes::noticeDetached(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return;
    {
        std::lock_guard<std::mutex> lock(detachedMutex);
        ++detachedOpen;
    }
    // The thread owns its copy of the text and frees it when the box closes.
    std::thread([this, copy = text, flags] {
        box(copy, qmNoticeCaption, flags | qmMbTaskModal);
        std::lock_guard<std::mutex> lock(detachedMutex);
        --detachedOpen;
        detachedDone.notify_all();
    }).detach();
}

bool qmNoticeBoxes::waitDetachedNotices(int timeoutMs) {
    std::unique_lock<std::mutex> lock(detachedMutex);
    return detachedDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [] { return detachedOpen == 0; });
}

qmGuiNoticeBoxes& qmGuiNoticeBoxes::instance() {
    // Never destroyed: a detached notice thread may still be showing its box at exit.
    static qmGuiNoticeBoxes* boxes = new qmGuiNoticeBoxes;
    return *boxes;
}

bool qmGuiNoticeBoxes::exitOnEnd() const {
    return qmNoticesSuppressed();
}

int qmGuiNoticeBoxes::box(const std::string& text, const std::string& caption, uint32_t flags) {
    return qmMessageBox(text.c_str(), caption.c_str(), flags);
}
