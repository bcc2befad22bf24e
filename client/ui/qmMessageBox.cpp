#include "qmMessageBox.h"

#include "qmCommandLine.h"
#include "qmGuiToolkit.h"
#include "qmMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int consoleBox(const char* text, const char* caption, uint32_t flags) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if ((flags & 0xF) != qmMbYesNo) return qmIdOk;
    const char* answer = std::getenv("QM_BOX_ANSWER");
    return answer && std::strcmp(answer, "yes") == 0 ? qmIdYes : qmIdNo;
}

qmGuiBoxIcon iconOf(uint32_t flags) {
    switch (flags & 0xF0) {
    case qmMbIconError: return qmGuiBoxIcon::Error;
    case qmMbIconQuestion: return qmGuiBoxIcon::Question;
    case qmMbIconWarning: return qmGuiBoxIcon::Warning;
    case qmMbIconInformation: return qmGuiBoxIcon::Information;
    default: return qmGuiBoxIcon::None;
    }
}

bool boxesToConsole() {
    // Under -x nobody is there to click: every box goes to standard error.
    return qmNoticesSuppressed() || std::getenv("QM_NO_BOXES") || !qmGuiDisplayOpen();
}

// An Error raised on a session, reader, pipeline or display thread must not hold that thread
// until someone clicks: a stop, a log-out or a termination waits for those threads. Their boxes
// are shown on the GUI thread while the reporter goes on. A Halt ends the process right after its
// box, so that one is waited for wherever it comes from.
void errorBox(const char* text, const char* caption, int level) {
    const uint32_t flags = qmMbIconError | qmMbTaskModal;
    if (level != qmHalt && !qmGuiIsGuiThread())
        qmMessageBoxDetached(text, caption, flags);
    else
        qmMessageBox(text, caption, flags);
}

} // namespace

int qmMessageBox(const char* text, const char* caption, uint32_t flags) {
    if (boxesToConsole()) return consoleBox(text, caption, flags);
    const bool yesNo = (flags & 0xF) == qmMbYesNo;
    std::string body = text ? text : "", title = caption ? caption : "";
    int answer = 0;
    auto show = [&] {
        bool yes = qmGuiMessageBox(body.c_str(), title.c_str(), iconOf(flags), yesNo);
        answer = yesNo ? (yes ? qmIdYes : qmIdNo) : qmIdOk;
    };
    // On another thread the box is carried to the GUI thread; when the GUI has ended it cannot
    // be shown and the text goes to standard error instead.
    if (!qmGuiSend(show)) return consoleBox(text, caption, flags);
    return answer;
}

void qmMessageBoxDetached(const char* text, const char* caption, uint32_t flags) {
    if (boxesToConsole()) {
        consoleBox(text, caption, flags);
        return;
    }
    auto show = [body = std::string(text ? text : ""), title = std::string(caption ? caption : ""),
                 flags] {
        qmGuiMessageBox(body.c_str(), title.c_str(), iconOf(flags), (flags & 0xF) == qmMbYesNo);
    };
    // Once the GUI has ended the box cannot be shown; its text still reaches standard error.
    if (!qmGuiPost(show)) consoleBox(text, caption, flags);
}

bool qmNoticesSuppressed() {
    const qmCommandLine* line = qmTheCommandLine();
    return line && line->exitOnEnd();
}

int qmShowNotice(const char* text, uint32_t flags) {
    if (qmNoticesSuppressed()) return 0;
    return qmMessageBox(text, qmNoticeCaption, flags | qmMbTaskModal);
}

void qmInstallMessageBoxes() { qmSetMessageBox(&errorBox); }
