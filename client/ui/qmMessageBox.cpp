#include "qmMessageBox.h"

#include "qmCommandLine.h"
#include "qmGuiToolkit.h"
#include "qmMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

bool noticesSuppressed() {
    const qmCommandLine* line = qmTheCommandLine();
    return line && line->exitOnEnd();
}

void errorBox(const char* text, const char* caption) { qmMessageBox(text, caption, qmMbIconError | qmMbTaskModal); }

} // namespace

int qmMessageBox(const char* text, const char* caption, uint32_t flags) {
    if (std::getenv("QM_NO_BOXES") || !qmGuiDisplayOpen()) return consoleBox(text, caption, flags);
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

int qmShowNotice(const char* text, uint32_t flags) {
    if (noticesSuppressed()) return 0;
    return qmMessageBox(text, "Quarvel Message", flags | qmMbTaskModal);
}

void qmShowNoticeDetached(const char* text, uint32_t flags) {
    if (noticesSuppressed()) return;
    std::thread([copy = std::string(text ? text : ""), flags] {
        qmMessageBox(copy.c_str(), "Quarvel Message", flags | qmMbTaskModal);
    }).detach();
}

void qmInstallMessageBoxes() { qmSetMessageBox(&errorBox); }
