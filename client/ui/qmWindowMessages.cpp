#include "qmWindowMessages.h"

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
    case qmUiWindow::Main:
        return qmFindWindow("qmWorkWindow");
    case qmUiWindow::SessionDialog:
        return qmFindWindow("qmStartWindow");
    case qmUiWindow::SessionWindow:
        return qmFindWindow("qmSessionWindow");
    }
    return 0;
}

void qmGuiWindowMessages::post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    qmPostMessage(handleOf(to), message, first, static_cast<intptr_t>(second));
}

int64_t qmGuiWindowMessages::send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    return qmSendMessage(handleOf(to), message, first, static_cast<intptr_t>(second));
}

bool qmGuiWindowMessages::exists(qmUiWindow window) {
    return handleOf(window) != 0;
}

bool qmGuiWindowMessages::isVisible(qmUiWindow window) {
    return qmIsWindowVisible(handleOf(window));
}
