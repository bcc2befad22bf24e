#include "qmServerNotices.h"

#include "qmCommandLine.h"
#include "qmGuiToolkit.h"
#include "qmMainRules.h"
#include "qmMessage.h"
#include "qmXQuarvelEvent.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>

namespace {

constexpr uint32_t kErrorTopmost = qmMbIconError | qmMbTopmost;             // 0x40010
constexpr uint32_t kWarningTopmost = qmMbIconWarning | qmMbTopmost;         // 0x40030
constexpr uint32_t kInformationTopmost = qmMbIconInformation | qmMbTopmost; // 0x40040
constexpr uint32_t kQuestion = qmMbIconQuestion | qmMbYesNo;                // 0x24
constexpr uint32_t kSessionEnded = 0x8001;
constexpr uint32_t kSessionWindowUsers = 2054;
constexpr uint32_t kSessionWindowRatio = 2051;
constexpr uint32_t kSessionWindowModerated = 16;
constexpr uint32_t kSessionWindowZlib = 17;
constexpr size_t kUserTextRoom = 128;

std::string format(const char* pattern, const std::string& a) {
    const int n = std::snprintf(nullptr, 0, pattern, a.c_str());
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a.c_str());
    return out;
}

std::string cut(const std::optional<std::string>& text, size_t room) {
    std::string s = text.value_or("");
    if (s.size() > room) s.resize(room);
    return s;
}

} // namespace

qmServerNotices::Options qmServerNotices::clientOptions() {
    Options options;
    const qmCommandLine* line = qmTheCommandLine();
    options.startedFromCommandLine = line && line->startRequested();
    options.displayResolution = [](int& width, int& height) {
        qmGuiScreenSize(width, height);
        return width > 0 && height > 0;
    };
    options.unblock = [] {
        if (qmGuiIsGuiThread()) qmGuiDrain();
    };
    return options;
}

qmServerNotices::qmServerNotices(qmClientModel& model, qmServerLink& server, qmWindowMessages& messages,
                                 qmNoticeBoxes& boxes, Options options)
    : model_(model), server_(server), messages_(messages), boxes_(boxes), options_(std::move(options)) {}

qmServerNotices::~qmServerNotices() { stop(); }

bool qmServerNotices::running() const { return running_.load(); }

void qmServerNotices::start() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_.joinable()) {
        if (running_.load()) return;
        // A thread that ended by itself (no connection any more) makes way for a new one.
        thread_.join();
    }
    stopRequested_ = false;
    running_ = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread, no message: the client goes on without notices.
        running_ = false;
    }
}

void qmServerNotices::stop() {
    if (model_.state() > qmStateLoggingIn2) model_.setState(qmStateLoggedOut);
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    stopRequested_ = true;
    // Check every 100 ms; each time, release whatever the thread may wait on from this thread.
    while (running_.load()) {
        {
            std::lock_guard<std::mutex> w(wakeMutex_);
            wake_.notify_all();
        }
        if (options_.unblock) options_.unblock();
        std::unique_lock<std::mutex> w(wakeMutex_);
        wake_.wait_for(w, std::chrono::milliseconds(100), [this] { return !running_.load(); });
    }
    thread_.join();
}

void qmServerNotices::run() {
    for (;;) {
        const int pending = server_.pollEvent();
        const bool stopMark = pending < 0;
        if (pending > 0) {
            std::unique_ptr<qmRPCEvent> event;
            if (server_.takeEvent(event) != NoError || !event)
                boxes_.notice("Connection to server broke unexpectedly.", kErrorTopmost);
            else
                handle(*event);
        } else if (!stopMark) {
            std::unique_lock<std::mutex> w(wakeMutex_);
            wake_.wait_for(w, std::chrono::milliseconds(options_.idleMs), [this] { return stopRequested_.load(); });
        }
        if (model_.state() < qmStateConnected || stopMark || stopRequested_.load()) break;
    }
    std::lock_guard<std::mutex> w(wakeMutex_);
    running_ = false;
    wake_.notify_all();
}

void qmServerNotices::handle(const qmRPCEvent& event) {
    switch (event.kind()) {
    case qmRPCEvent::kDisconnect:
        qmMessage(qmWarning, "Quarvel qmRPCEvent::DISCONNECT event");
        // The main window logs out first (the remote windows go, the bar shows the logged-out
        // state) and then shows the box; without it the box is shown from here.
        if (messages_.isVisible(qmUiWindow::Main))
            messages_.toMain(qmMainAction::ConnectionLost, 0);
        else
            boxes_.notice(qmServerDisconnectedText, kErrorTopmost);
        break;
    case qmXQuarvelEvent::kSessionOutcome: outcome(static_cast<const qmSessionOutcomeEvent&>(event)); break;
    case qmXQuarvelEvent::kSessionNotice: notice(static_cast<const qmSessionNoticeEvent&>(event)); break;
    case qmXQuarvelEvent::kJoinRequest: joinRequest(static_cast<const qmJoinRequestEvent&>(event)); break;
    case qmXQuarvelEvent::kUserList: userList(static_cast<const qmUserListEvent&>(event)); break;
    case qmXQuarvelEvent::kSessionParameters:
        parameters(static_cast<const qmSessionParametersEvent&>(event));
        break;
    case qmXQuarvelEvent::kSessionFailed:
        sessionFailed(static_cast<const qmSessionFailedEvent&>(event));
        break;
    default: qmMessage(qmWarning, "Quarvel unknown  qmXQuarvelEvent:: event 0x%x", event.kind()); break;
    }
}

void qmServerNotices::directBox(const std::string& text, uint32_t flags) {
    if (boxes_.exitOnEnd()) return;
    boxes_.box(text, "Quarvel", flags);
}

bool qmServerNotices::sessionWindowShown() {
    return messages_.exists(qmUiWindow::SessionWindow) && messages_.isVisible(qmUiWindow::SessionWindow);
}

void qmServerNotices::outcome(const qmSessionOutcomeEvent& event) {
    if (event.status != 0) {
        outcomeFailure(static_cast<qmErrorCode>(event.status));
        return;
    }
    const int state = model_.state();
    int width = 0, height = 0;
    if (!options_.startedFromCommandLine && !event.screens.empty() && options_.displayResolution &&
        options_.displayResolution(width, height)) {
        const qmSessionScreen& server = event.screens.front();
        if (static_cast<int64_t>(server.width) < width || static_cast<int64_t>(server.height) < height) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "Client's display resolution is higher than the server's:\nSERVER:%dx%d\nCLIENT:%dx%d",
                          static_cast<int>(server.width), static_cast<int>(server.height), width, height);
            boxes_.box(text, "Quarvel", kInformationTopmost);
        }
    }
    model_.setSessionId(event.sessionIdFirst, event.sessionIdSecond);
    model_.setSessionName(event.sessionName.value_or(""));
    model_.setPipes(event.screenCount);
    std::vector<int32_t> active;
    for (const qmSessionScreen& s : event.screens)
        if (s.active != 0) active.push_back(static_cast<int32_t>(s.screenId));
    model_.setScreens(active);
    messages_.toMain(qmMainAction::SessionActive, static_cast<uint32_t>(state));
}

void qmServerNotices::outcomeFailure(qmErrorCode code) {
    const int state = model_.state();
    const std::string name = model_.sessionName();
    const std::string contact = format("%s. Contact server administrator for details", qmErrorString(code));
    switch (state) {
    case qmStateStarting: {
        std::string text;
        switch (code) {
        case AlreadyActive: text = "Could not start session: Session already active for this user"; break;
        case NoEntry:
            text = name.empty() ? qmErrorString(NoEntry)
                                : format("Could not start session: Session named \"%s\" already active", name);
            break;
        case ResourceBusy: text = "Could not start session: Window system is disabled on server"; break;
        case NotEnoughResources: text = "Could not start session: not enough available pipes on server"; break;
        case PipeNotReserved: text = "Pipe not reserved"; break;
        case JoinRejected: text = "Join request rejected by master"; break;
        default: text = contact; break;
        }
        directBox(text, kErrorTopmost);
        break;
    }
    case qmStateActive:
        if (sessionWindowShown()) messages_.post(qmUiWindow::SessionWindow, qmMsgApp, kSessionEnded, 0);
        break;
    case qmStateWaitingForMaster: {
        std::string text = contact;
        if (code == JoinRejected) text = format("Join request to session %s was rejected", name);
        else if (code == NoEntry) text = format("Join request failed, there is no session named %s", name);
        directBox(text, kErrorTopmost);
        break;
    }
    default: qmMessage(qmWarning, "EventNotice::TERMINATED, Session in unknown state 0x%02x", state); break;
    }
    if (messages_.isVisible(qmUiWindow::Main))
        messages_.toMain(qmMainAction::SessionOver, static_cast<uint32_t>(state));
}

void qmServerNotices::notice(const qmSessionNoticeEvent& event) {
    if (event.noticeType == qmSessionNoticeEvent::kWarning && event.text) {
        qmMessage(qmWarning, "Quarvel qmXQuarvelEvent::WARNING: %s", event.text->c_str());
        boxes_.notice(*event.text, kWarningTopmost);
    }
    if (event.noticeType == qmSessionNoticeEvent::kTerminated) terminated(event);
}

void qmServerNotices::terminated(const qmSessionNoticeEvent& event) {
    const int state = model_.state();
    messages_.toMain(qmMainAction::SessionOver, static_cast<uint32_t>(state));
    const std::string text = event.text.value_or("");
    switch (state) {
    case qmStateStarting: boxes_.notice(text, kErrorTopmost); break;
    case qmStateStopping: break;
    case qmStateActive:
        if (sessionWindowShown()) messages_.post(qmUiWindow::SessionWindow, qmMsgApp, kSessionEnded, 0);
        // Detached, so that this thread goes on reading events while the box is open.
        boxes_.noticeDetached(" " + text, kErrorTopmost);
        break;
    case qmStateWaitingForMaster: boxes_.notice(" " + text, kErrorTopmost); break;
    default: qmMessage(qmWarning, "EventNotice::TERMINATED, Session in unknown state 0x%02x", state); break;
    }
    model_.resetSession();
}

void qmServerNotices::joinRequest(const qmJoinRequestEvent& event) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s@%s wants to join the session %s.\nDo you accept ?",
                  event.userName.value_or("").c_str(), event.hostName.value_or("").c_str(),
                  event.sessionName.value_or("").c_str());
    const bool accepted = boxes_.notice(text, kQuestion) == qmIdYes;
    (void)server_.answerJoinRequest(event.requestId, accepted);
}

void qmServerNotices::userList(const qmUserListEvent& event) {
    model_.clearUsers();
    for (const qmUserListEvent::Entry& e : event.users)
        model_.addUser(cut(e.userName, kUserTextRoom), cut(e.hostName, kUserTextRoom), e.userId);
    messages_.post(qmUiWindow::SessionWindow, qmMsgApp, kSessionWindowUsers, qmLbResetContent);
}

void qmServerNotices::parameters(const qmSessionParametersEvent& event) {
    // A report that overtakes the opening of a started session's window would replace the
    // dialog's choices just before the window sends them; the server reports again after them.
    const bool keepChoices = model_.state() == qmStateStarting;
    if (!keepChoices) {
        if (!event.compressor || !model_.selectCompressor(*event.compressor)) model_.clearCompressorSelection();
        model_.setSpoiling(static_cast<int>(event.spoiling));
    }
    messages_.send(qmUiWindow::SessionWindow, qmMsgApp, kSessionWindowRatio, qmCbSetCurSel);
    messages_.send(qmUiWindow::SessionWindow, qmMsgApp, qmMakeParam(kSessionWindowModerated, event.moderated),
                   qmBmSetState);
    messages_.send(qmUiWindow::SessionWindow, qmMsgApp, qmMakeParam(kSessionWindowUsers, event.activeUser),
                   qmLbSetCurSel);
    if (!keepChoices) model_.setZlib(event.zlib != 0);
    messages_.send(qmUiWindow::SessionWindow, qmMsgApp, qmMakeParam(kSessionWindowZlib, event.zlib), qmCbSetCurSel);
}

void qmServerNotices::sessionFailed(const qmSessionFailedEvent& event) {
    // The main window ends it as a stop would, after whatever it was told before (the outcome
    // that opened the session), and then says why.
    model_.setEndReason(event.reason);
    messages_.toMain(qmMainAction::SessionFailed, event.noOutcome ? 0 : 1);
}
