#include "qmSessionUi.h"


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
    return detachedDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return detachedOpen == 0; });
}

void qmWindowMessages::toMain(qmMainAction action, uint32_t argument, bool wait) {
    const qmMainMessage& m = qmMainMessageOf(action);
    const uint32_t first = qmMainFirstParameter(action, argument);
    if (wait)
        send(qmUiWindow::Main, m.message, first, m.second);
    else
        post(qmUiWindow::Main, m.message, first, m.second);
}

qmWindowHandle qmGuiWindowMessages::handleOf(qmUiWindow window) {
    switch (window) {
    case qmUiWindow::Main: return qmFindWindow("qmWorkWindow");
    case qmUiWindow::SessionDialog: return qmFindWindow("qmStartWindow");
    case qmUiWindow::SessionWindow: return qmFindWindow("qmSessionWindow");
    }
    return 0;
}

void qmGuiWindowMessages::post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    qmPostMessage(handleOf(to), message, first, static_cast<intptr_t>(second));
}

int64_t qmGuiWindowMessages::send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    return qmSendMessage(handleOf(to), message, first, static_cast<intptr_t>(second));
}

bool qmGuiWindowMessages::exists(qmUiWindow window) { return handleOf(window) != 0; }

bool qmGuiWindowMessages::isVisible(qmUiWindow window) { return qmIsWindowVisible(handleOf(window)); }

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

void qmShowCombo(qmComboBox& combo, const qmComboView& view) {
    if (combo.items() != view.items) {
        combo.clear();
        for (const std::string& item : view.items) combo.addItem(item.c_str());
    }
    combo.select(view.selection);
    combo.enable(view.enabled);
}

void qmShowCheck(qmButton& box, const qmCheckView& view) {
    box.setChecked(view.checked);
    box.enable(view.enabled);
    box.setVisible(view.visible);
}
