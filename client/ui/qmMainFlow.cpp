#include "qmMainFlow.h"

#include "qmCommandLine.h"
#include "qmMessage.h"
#include "qmMessageBox.h"

#include <cstdio>

namespace {

std::string format(const char* fmt, const std::string& a) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, fmt, a.c_str());
    return buffer;
}

} // namespace

qmMainFlow::qmMainFlow(qmClientModel& model, qmCommandLine* commandLine, qmMainView& view,
                       qmMainServer& server)
    : model_(model), commandLine_(commandLine), view_(view), server_(server) {}

qmMainFlow::~qmMainFlow() = default;

bool qmMainFlow::commandLineActive() const {
    return commandLine_ && !commandLine_->tokens().empty();
}

bool qmMainFlow::commandLineSession() const {
    return commandLine_ && (commandLine_->startRequested() || commandLine_->joinRequested());
}

void qmMainFlow::terminateCommandLine(const char* message) {
    if (commandLine_) commandLine_->terminate(message);
}

bool qmMainFlow::loginAtFirstShow() const {
    return model_.state() == qmStateDisconnected && commandLine_ && commandLine_->host();
}

void qmMainFlow::showState(int state) {
    const qmMainBarView v = qmMainBarForState(state, state == 5 && server_.collaboration());
    view_.setStatus(v.status);
    if (!v.known) return;
    view_.showBar(v, v.login && (state != 0 || !view_.hostText().empty()));
}

// ---- Log in ----

void qmMainFlow::login() {
    view_.setStatus("Status: Logging in...");
    view_.redrawNow(); // the connection below blocks until the server answers
    const std::string host = view_.hostText();
    uint32_t address = 0;
    if (!qmParseDottedAddress(host, &address) && !server_.resolve(host, &address)) {
        const std::string text = format("Unable to determine IP address of %s.", host);
        if (commandLineActive())
            terminateCommandLine(text.c_str());
        else
            view_.messageBox(text, "Connection failure", qmMbIconWarning);
        showState(qmStateDisconnected);
        return;
    }
    model_.setState(qmStateConnecting);
    const qmErrorCode rc = server_.connect(address);
    if (rc == NoError) {
        model_.setState(qmStateLoggingIn);
        ++connectionSerial_;
        loginUser_.clear();
        model_.setDisplayHost(host + ":0");
        authAttempt_ = 1;
        authValuesUsed_ = 0;
        if (!auth_) auth_ = view_.authWindow(authAttempt_);
        authResultHandling();
        return;
    }
    model_.setState(qmStateDisconnected);
    const bool exitOnEnd = commandLine_ && commandLine_->exitOnEnd();
    if (rc == AuthorizationFailed || rc == NoEntry || rc == ProtocolVersionNotSupported) {
        const char* text =
            rc == AuthorizationFailed ? "Required authentication module could not be loaded."
            : rc == ProtocolVersionNotSupported
                ? "This client can't connect to the specified server due to a versions mismatch."
                : nullptr;
        std::string unreachable = format("host %s is unreachable.", host);
        if (!text) text = unreachable.c_str();
        qmMessage(qmWarning, "%s", text);
        if (exitOnEnd) {
            logout(); // ends the process with status 1 through the command line
            return;
        }
        view_.messageBox(text,
                         rc == AuthorizationFailed ? "Authentication error" : "Connection error",
                         qmMbIconError);
    } else {
        qmMessage(qmWarning, "%s", qmErrorString(rc));
        if (commandLineActive())
            terminateCommandLine(qmErrorString(rc));
        else
            view_.messageBox(qmConnectFailureText(rc, host), "Connection error", qmMbIconError);
    }
    showState(qmStateDisconnected);
    terminateCommandLine(nullptr);
}

void qmMainFlow::authResultHandling() {
    for (;;) {
        if (!auth_) return;
        const int result = auth_->result();
        if (result != qmAuthSuccess) auth_.reset();
        switch (result) {
        case qmAuthCancelled:
            qmMessage(qmWarning, "Login canceled.");
            logout();
            // The bar takes the keyboard back, on Log in (the host is still there).
            view_.activate();
            view_.focus(view_.loginEnabled() ? qmMainView::Control::Login
                                             : qmMainView::Control::Host);
            return;
        case qmAuthMore: {
            auth_ = view_.authWindow(authAttempt_++);
            if (!auth_->prepare()) continue; // a final result without a window
            const bool fromCommandLine = commandLine_ && !commandLine_->authFields().empty();
            if (!fromCommandLine) {
                auth_->showWindow();
                return;
            }
            // The -a values fill the fields in order, each window going on where the last stopped.
            authValuesUsed_ += auth_->authenticateWith(commandLine_->authFields(), authValuesUsed_);
            const int r = auth_->result();
            if (r == qmAuthCancelled || r == qmAuthFailure) {
                qmMessage(qmWarning, "Login using command line data failed.");
                view_.activate();
            } else if (r == qmAuthSuccess) {
                view_.activate();
            }
            continue;
        }
        case qmAuthFailure:
        case qmAuthNoUser: {
            const bool noUser = result == qmAuthNoUser;
            showState(qmStateDisconnected);
            model_.setState(qmStateDisconnected);
            const bool fromCommandLine = commandLine_ && !commandLine_->authFields().empty();
            server_.disconnect();
            if (fromCommandLine)
                terminateCommandLine(
                    noUser ? "Command line login failure - user not in server's users database"
                           : "Command line login failure");
            else
                view_.notice(noUser ? "Login failure - user not in server's users database"
                                    : "Login failure",
                             qmMbIconError);
            return;
        }
        case qmAuthSuccess:
            loginUser_ = auth_->userName();
            model_.setState(qmStateConnected);
            view_.fillDialog();
            showState(qmStateConnected);
            view_.focus(qmMainView::Control::Start);
            view_.startNotices();
            if (commandLineSession()) commandLineSessionStep();
            return;
        default:
            auth_.reset();
            return;
        }
    }
}

void qmMainFlow::commandLineSessionStep() {
    const int pipes = commandLine_->pipes();
    const uint32_t offered = server_.pipesAllowed();
    if (pipes <= 0 || uint32_t(pipes) > offered) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Session start failure: server cannot start session with %d pipes", pipes);
        model_.resetCompressorSelection();
        terminateCommandLine(text);
        model_.reset();
        return;
    }
    model_.setPipes(pipes);
    if (const char* compressor = commandLine_->compressor()) {
        if (!model_.selectCompressor(compressor)) model_.resetCompressorSelection();
    } else {
        model_.resetCompressorSelection();
    }
    model_.setSpoiling(commandLine_->spoiling());
    std::vector<int32_t> screens = commandLine_->screens();
    if (screens.empty())
        for (int i = 0; i < pipes; ++i)
            screens.push_back(i);
    model_.setScreens(screens);
    if (model_.state() == qmStateConnected) {
        model_.setState(commandLine_->startRequested() ? qmStateStartRequested
                                                       : qmStateJoinRequested);
        if (const char* name = commandLine_->sessionName()) model_.setSessionName(name);
        view_.fillDialog();
        // As if the dialog had closed with Ok, once this login's call has returned.
        view_.postToSelf(qmMainAction::DialogClosed, 8);
    }
}

// ---- Sessions ----

void qmMainFlow::startClicked() {
    model_.setState(qmStateStartRequested);
    view_.setStatus(qmClientStateText(qmStateStartRequested));
    view_.openDialog(qmSessionDialog::Mode::Start, view_.hostText());
}

void qmMainFlow::joinClicked() {
    model_.setState(qmStateJoinRequested);
    view_.setStatus(qmClientStateText(qmStateJoinRequested));
    view_.openDialog(qmSessionDialog::Mode::Join, view_.hostText());
}

void qmMainFlow::startSession() {
    model_.setState(qmStateStarting);
    view_.setStatus(qmClientStateText(qmStateStarting));
    const std::string name = model_.sessionName();
    const int pipes = model_.pipes();
    const std::string group = model_.videoGroup();
    const std::vector<int32_t> screens = model_.screens();
    const bool sharing = model_.desktopSharing();
    qmMessage(
        qmInfo,
        "Starting session %s, #%d pipes, videoGroup=\"%s\", %d active screens, desktop sharing %s",
        name.c_str(), pipes, group.c_str(), int(screens.size()), sharing ? "ON" : "OFF");
    const std::vector<uint32_t> ids(screens.begin(), screens.end());
    const char* sessionName = name.empty() ? nullptr : name.c_str();
    const uint32_t via = view_.interfaceAddress();
    const qmErrorCode rc =
        pipes < 1 ? server_.startGroupSession(group, via, sessionName, ids)
                  : server_.startSession(uint32_t(pipes), sharing, via, sessionName, ids);
    if (rc == NoError) return; // the server's notice tells how it went
    const std::string reason = qmStartFailureReason(rc, name);
    if (commandLineActive()) {
        model_.reset();
        terminateCommandLine(reason.c_str());
    } else {
        view_.messageBox("Could not start session: " + reason, "Quarvel Error", qmMbIconWarning);
    }
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
}

void qmMainFlow::joinSession() {
    model_.setState(qmStateWaitingForMaster);
    view_.setStatus(qmClientStateText(qmStateWaitingForMaster));
    const std::string name = model_.sessionName();
    qmMessage(qmWarning, "Joining session %s", name.c_str());
    const qmErrorCode rc = server_.joinSession(view_.interfaceAddress(), name);
    if (rc == NoError) return;
    const std::string text = "Could not join session:\n" + qmJoinFailureReason(rc, name);
    if (commandLineActive()) {
        model_.reset();
        terminateCommandLine(text.c_str());
    } else {
        view_.messageBox(text, "Quarvel Error", qmMbIconWarning);
    }
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
}

void qmMainFlow::stopSession(bool request) {
    if (server_.connected()) {
        view_.setStatus("Status: Stopping session...");
        view_.setLogoutEnabled(false);
        view_.redrawNow();
    }
    if (request) {
        const std::string name = model_.sessionName();
        qmMessage(qmWarning, "Stopping session %s", name.c_str());
        server_.stopSession(name.empty() ? nullptr : name.c_str());
    }
    model_.reset();
}

void qmMainFlow::sessionFailed(bool made) {
    const std::string reason = model_.endReason();
    model_.setEndReason("");
    const int state = model_.state();
    // A stop, a leave or a log-out since then has ended the session already.
    const bool sessionState = state == qmStateStarting || state == qmStateStopping ||
                              state == qmStateActive || state == qmStateActive2 ||
                              state == qmStateWaitingForOthers || state == qmStateWaitingForMaster;
    if (!sessionState) return;
    view_.hideSessionWindow();
    if (made) {
        // Its windows go first; then the server is asked to stop what is left of it on its side.
        server_.dropSession(model_.sessionName());
        stopSession(true);
    }
    model_.reset();
    model_.resetSession();
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
    const bool exitOnEnd = commandLine_ && commandLine_->exitOnEnd();
    if (commandLineSession())
        terminateCommandLine(nullptr); // with -x the program ends here, with status 1
    if (!exitOnEnd) view_.messageBox(reason, "Connection failure", qmMbIconError);
}

void qmMainFlow::logout() {
    const int state = model_.state();
    if (state >= qmStateStarting && state != qmStateWaitingForMaster) {
        view_.hideSessionWindow();
        stopSession(true);
        qmMessage(qmWarning, "Session stopped, logging out");
    }
    view_.clearSessionName();
    if (server_.connected()) {
        if (model_.state() > qmStateLoggingIn2) model_.setState(qmStateLoggedOut);
        view_.stopNotices();
        server_.disconnect();
    }
    auth_.reset();
    model_.reset();
    model_.setState(qmStateDisconnected);
    terminateCommandLine(nullptr);
    showState(qmStateDisconnected);
}

// ---- Messages ----

void qmMainFlow::handle(const qmMainRequest& request) {
    const uint32_t argument = request.argument;
    switch (request.action) {
    case qmMainAction::None:
        break;
    case qmMainAction::AuthResult:
        authResultHandling();
        break;
    case qmMainAction::DialogClosed:
        if (argument == 8) {
            if (model_.state() == qmStateStartRequested)
                startSession();
            else if (model_.state() == qmStateJoinRequested)
                joinSession();
        } else if (argument == 9) {
            showState(qmStateConnected);
            model_.setState(qmStateConnected);
            // The dialog was cancelled: the bar takes the keyboard back, on Start.
            view_.activate();
            view_.focus(qmMainView::Control::Start);
        }
        break;
    case qmMainAction::StopClicked:
        if (argument != 14) break;
        model_.setState(qmStateStopping);
        stopSession(true);
        break;
    case qmMainAction::SessionEnded:
        stopSession(argument != 0);
        break;
    case qmMainAction::SessionFailed:
        sessionFailed(argument != 0);
        break;
    case qmMainAction::ConnectionLost:
        view_.hideDialog();
        view_.hideSessionWindow();
        stopSession(false);
        logout();
        // Only now: the remote windows have gone and the bar shows that the user is logged
        // out while the box is up.
        view_.notice(qmServerDisconnectedText, qmMbIconError | qmMbTopmost);
        break;
    case qmMainAction::SessionActive:
        if (argument != qmStateStarting && argument != qmStateWaitingForMaster) break;
        showState(qmStateActive);
        model_.setState(qmStateActive);
        view_.openSessionWindow(argument != qmStateStarting);
        break;
    case qmMainAction::SessionOver:
        if (argument == qmStateStarting || argument == qmStateWaitingForMaster) {
            showState(qmStateConnected);
            model_.setState(qmStateConnected);
            terminateCommandLine(nullptr);
        } else if (argument == qmStateStopping || argument == qmStateActive) {
            if (model_.state() > qmStateConnected) {
                showState(qmStateConnected);
                model_.setState(qmStateConnected);
            }
            if (commandLineSession()) {
                qmMessage(qmWarning, "Session stopped");
                terminateCommandLine(nullptr);
            }
        }
        break;
    }
}
