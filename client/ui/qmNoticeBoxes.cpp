#include "qmNoticeBoxes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Detached notices still open: stop paths and tests wait for them to close. Never destroyed:
// a detached notice thread may still be ending while the process runs its exit.
struct Detached {
    std::mutex mutex;
    std::condition_variable done;
    int open = 0;
};
Detached& detached() {
    static auto* d = new Detached;
    return *d;
}

} // namespace

int qmNoticeBoxes::notice(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return static_cast<int>(flags);
    return box(text, qmNoticeCaption, flags | qmMbTaskModal);
}

void qmNoticeBoxes::noticeDetached(const std::string& text, uint32_t flags) {
    if (exitOnEnd()) return;
    {
        std::lock_guard<std::mutex> lock(detached().mutex);
        ++detached().open;
    }
    // The thread owns its copy of the text and frees it when the box closes.
    std::thread([this, copy = text, flags] {
        box(copy, qmNoticeCaption, flags | qmMbTaskModal);
        Detached& d = detached();
        std::lock_guard<std::mutex> lock(d.mutex);
        --d.open;
        d.done.notify_all();
    }).detach();
}

bool qmNoticeBoxes::waitDetachedNotices(int timeoutMs) {
    Detached& d = detached();
    std::unique_lock<std::mutex> lock(d.mutex);
    return d.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d.open == 0; });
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
