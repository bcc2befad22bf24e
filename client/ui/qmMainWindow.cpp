#include "qmMainWindow.h"

#include "qmClientServerConnection.h"
#include "qmCommandLine.h"
#include "qmMessage.h"
#include "qmMessageBox.h"
#include "qmServerSlot.h"
#include "qmSocket.h"

#include <cstdio>

namespace {

std::string format(const char* fmt, const std::string& a) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, fmt, a.c_str());
    return buffer;
}

} // namespace

qmMainWindow::qmMainWindow(qmClientModel& model, qmCommandLine* commandLine)
    : qmWindow(nullptr, "qmWorkWindow", 368, 130, 0, 0, 0, "Quarvel 3.5", qmWindowBackground, 3), model_(model),
      commandLine_(commandLine) {}

qmMainWindow::~qmMainWindow() {
    if (notices_) notices_->stop();
    notices_.reset();
    sessionWindow_.reset();
    dialog_.reset();
    auth_.reset();
    login_.reset();
    start_.reset();
    join_.reset();
    logout_.reset();
    host_.reset();
}

qmWindowHandle qmMainWindow::create(int focusIdentifier) {
    qmWindowHandle h = qmWindow::create(focusIdentifier);
    if (!h) return h;
    logo_ = std::make_unique<qmBitmap>(this, 14, 12);
    logo_->create();
    hostLabel_ = std::make_unique<qmLabel>(this, 80, 12, "Host name:");
    hostLabel_->create();
    host_ = std::make_unique<qmEdit>(this, qmIdHostField, 158, 10, 194, 24, "");
    host_->create();
    status_ = std::make_unique<qmLabel>(this, 108, 40, qmClientStateText(0));
    status_->create();
    login_ = std::make_unique<qmButton>(this, qmIdLogin, 10, 62, 68, 24, "Log in");
    login_->create(qmButtonKind::PushDisabled);
    start_ = std::make_unique<qmButton>(this, qmIdStartSession, 81, 62, 98, 24, "Start Session");
    start_->create(qmButtonKind::PushDisabled);
    join_ = std::make_unique<qmButton>(this, qmIdJoinSession, 182, 62, 98, 24, "Join Session");
    join_->create(qmButtonKind::PushDisabled);
    logout_ = std::make_unique<qmButton>(this, qmIdLogout, 283, 62, 68, 24, "Log out");
    logout_->create(qmButtonKind::PushDisabled);
    showState(qmStateDisconnected);
    login_->enable(false); // an empty host field keeps Log in disabled

    // Detached notices may outlive the windows: the boxes are the process-wide ones.
    qmGuiNoticeBoxes& boxes = qmGuiNoticeBoxes::instance();
    link_ = std::make_unique<qmConnectionLink>(qmSessionManagerLock(),
                                               [] { return qmServerConnection(); });
    dialog_ = std::make_unique<qmNewSessionDialog>(this, model_, messages_, boxes,
                                                   [this] { return serverFacts(); });
    dialog_->create(8);
    sessionWindow_ = std::make_unique<qmControlWindow>(this, model_, *link_, messages_);
    sessionWindow_->create(2051);
    // A second create only replaces the focus identifier (and says so in the window's log).
    sessionWindow_->create(2055);
    notices_ = std::make_unique<qmServerNotices>(model_, *link_, messages_, boxes,
                                                 qmServerNotices::clientOptions());
    return h;
}

qmServerFacts qmMainWindow::serverFacts() {
    qmServerFacts f;
    qmLockGuard guard(qmSessionManagerLock());
    if (qmClientServerConnection* c = qmServerConnection()) {
        f.connected = true;
        f.pipes = c->pipesAllowed();
        f.collaboration = c->collaborationAllowed();
    }
    f.userName = loginUser_;
    f.connectionSerial = connectionSerial_;
    return f;
}

void qmMainWindow::show() {
    qmWindow::show();
    if (shownOnce_) return;
    shownOnce_ = true;
    if (model_.state() == qmStateDisconnected && commandLine_ && commandLine_->host()) {
        host_->setText(commandLine_->host());
        login_->enable(true);
        const qmWindowHandle self = handle();
        qmGuiPost([self] {
            if (auto* w = dynamic_cast<qmMainWindow*>(qmWindowFromHandle(self))) w->onCommand(qmIdLogin, nullptr);
        });
    }
}

bool qmMainWindow::connected() {
    qmLockGuard guard(qmSessionManagerLock());
    return qmServerConnection() != nullptr;
}

bool qmMainWindow::collaboration() {
    qmLockGuard guard(qmSessionManagerLock());
    qmClientServerConnection* c = qmServerConnection();
    return c && c->collaborationAllowed();
}

uint32_t qmMainWindow::interfaceAddress() const {
    return dialog_ ? dialog_->rules().chosenInterface() : 0;
}

bool qmMainWindow::commandLineActive() const { return commandLine_ && !commandLine_->tokens().empty(); }

void qmMainWindow::terminateCommandLine(const char* message) {
    if (commandLine_) commandLine_->terminate(message);
}

void qmMainWindow::setStatus(const char* text) {
    if (status_) status_->setText(text);
}


void qmMainWindow::showState(int state) {
    const qmMainBarView v = qmMainBarForState(state, state == 5 && collaboration());
    setStatus(v.status);
    if (!v.known || !login_) return;
    if (v.hostChanges) host_->enable(v.hostEnabled);
    login_->enable(v.login && (state != 0 || !host_->text().empty()));
    start_->enable(v.start);
    join_->enable(v.join);
    logout_->enable(v.logout);
}

// ---- Log in ----

std::string qmMainWindow::hostText() const { return host_ ? host_->getLine(1025) : std::string(); }

void qmMainWindow::login() {
    setStatus("Status: Logging in...");
    redrawNow(); // the connection below blocks until the server answers
    const std::string host = host_->getLine(1025);
    uint32_t address = 0;
    if (!qmParseDottedAddress(host, &address) && !qmResolveIPv4(host.c_str(), &address)) {
        const std::string text = format("Unable to determine IP address of %s.", host);
        if (commandLineActive()) terminateCommandLine(text.c_str());
        else qmMessageBox(text.c_str(), "Connection failure", qmMbIconWarning);
        showState(qmStateDisconnected);
        return;
    }
    model_.setState(qmStateConnecting);
    std::unique_ptr<qmClientServerConnection> connection;
    const qmErrorCode rc = connectToServer(address, connection);
    if (rc == NoError) {
        model_.setState(qmStateLoggingIn);
        qmSetServerConnection(std::move(connection));
        ++connectionSerial_;
        loginUser_.clear();
        model_.setDisplayHost(host + ":0");
        authAttempt_ = 1;
        authValuesUsed_ = 0;
        if (!auth_) auth_ = std::make_unique<qmAuthDialog>(this, authAttempt_);
        authResultHandling();
        return;
    }
    model_.setState(qmStateDisconnected);
    const bool exitOnEnd = commandLine_ && commandLine_->exitOnEnd();
    if (rc == AuthorizationFailed || rc == NoEntry || rc == ProtocolVersionNotSupported) {
        const char* text = rc == AuthorizationFailed ? "Required authentication module could not be loaded."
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
        qmMessageBox(text, rc == AuthorizationFailed ? "Authentication error" : "Connection error", qmMbIconError);
    } else {
        qmMessage(qmWarning, "%s", qmErrorString(rc));
        if (commandLineActive()) {
            terminateCommandLine(qmErrorString(rc));
        } else {
            const std::string text = qmConnectFailureText(rc, host);
            qmMessageBox(text.c_str(), "Connection error", qmMbIconError);
        }
    }
    showState(qmStateDisconnected);
    terminateCommandLine(nullptr);
}

void qmMainWindow::authResultHandling() {
    for (;;) {
        if (!auth_) return;
        const int result = auth_->result();
        if (result != qmAuthSuccess) auth_.reset();
        switch (result) {
        case qmAuthCancelled:
            qmMessage(qmWarning, "Login canceled.");
            logout();
            // The bar takes the keyboard back, on Log in (the host is still there).
            activate();
            if (login_->isEnabled())
                login_->focus();
            else
                host_->focus();
            return;
        case qmAuthMore: {
            auth_ = std::make_unique<qmAuthDialog>(this, authAttempt_++);
            if (!auth_->prepare()) continue; // a final result without a window
            const bool fromCommandLine = commandLine_ && !commandLine_->authFields().empty();
            if (!fromCommandLine) {
                auth_->showModal();
                return;
            }
            // The -a values fill the fields in order, each window going on where the last stopped.
            authValuesUsed_ += auth_->authenticateWith(commandLine_->authFields(), authValuesUsed_);
            const int r = auth_->result();
            if (r == qmAuthCancelled || r == qmAuthFailure) {
                qmMessage(qmWarning, "Login using command line data failed.");
                activate();
            } else if (r == qmAuthSuccess) {
                activate();
            }
            continue;
        }
        case qmAuthFailure:
        case qmAuthNoUser: {
            const bool noUser = result == qmAuthNoUser;
            showState(qmStateDisconnected);
            model_.setState(qmStateDisconnected);
            const bool fromCommandLine = commandLine_ && !commandLine_->authFields().empty();
            qmSetServerConnection(nullptr);
            if (fromCommandLine)
                terminateCommandLine(noUser ? "Command line login failure - user not in server's users database"
                                            : "Command line login failure");
            else
                qmShowNotice(noUser ? "Login failure - user not in server's users database" : "Login failure",
                             qmMbIconError);
            return;
        }
        case qmAuthSuccess:
            loginUser_ = auth_->userName();
            model_.setState(qmStateConnected);
            if (dialog_) qmSendMessage(dialog_->handle(), qmMsgApp, 0, 1);
            showState(qmStateConnected);
            start_->focus();
            if (notices_) notices_->start();
            if (commandLine_ && (commandLine_->startRequested() || commandLine_->joinRequested()))
                commandLineSessionStep();
            return;
        default:
            auth_.reset();
            return;
        }
    }
}

void qmMainWindow::commandLineSessionStep() {
    const int pipes = commandLine_->pipes();
    uint32_t offered = 0;
    {
        qmLockGuard guard(qmSessionManagerLock());
        if (qmClientServerConnection* c = qmServerConnection()) offered = c->pipesAllowed();
    }
    if (pipes <= 0 || uint32_t(pipes) > offered) {
        char text[128];
        std::snprintf(text, sizeof text, "Session start failure: server cannot start session with %d pipes", pipes);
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
        for (int i = 0; i < pipes; ++i) screens.push_back(i);
    model_.setScreens(screens);
    const qmWindowHandle dialog = dialog_ ? dialog_->handle() : 0;
    if (model_.state() == qmStateConnected) {
        model_.setState(commandLine_->startRequested() ? qmStateStartRequested : qmStateJoinRequested);
        if (const char* name = commandLine_->sessionName()) model_.setSessionName(name);
        if (dialog) qmSendMessage(dialog, qmMsgApp, 0, 1);
        qmPostMessage(handle(), qmMsgApp, (16u << 16) | 8, 4);
    }
}

// ---- Sessions ----

void qmMainWindow::startSession() {
    model_.setState(qmStateStarting);
    setStatus(qmClientStateText(qmStateStarting));
    const std::string name = model_.sessionName();
    const int pipes = model_.pipes();
    const std::string group = model_.videoGroup();
    const std::vector<int32_t> screens = model_.screens();
    const bool sharing = model_.desktopSharing();
    qmMessage(qmInfo, "Starting session %s, #%d pipes, videoGroup=\"%s\", %d active screens, desktop sharing %s",
              name.c_str(), pipes, group.c_str(), int(screens.size()), sharing ? "ON" : "OFF");
    qmErrorCode rc = NoEntry;
    {
        qmLockGuard guard(qmSessionManagerLock());
        if (qmClientServerConnection* c = qmServerConnection()) {
            std::vector<uint32_t> ids(screens.begin(), screens.end());
            const char* sessionName = name.empty() ? nullptr : name.c_str();
            const uint32_t via = interfaceAddress();
            rc = pipes < 1 ? c->startGroupSession(group.c_str(), sessionName != nullptr, via, sessionName, ids)
                           : c->startSession(uint32_t(pipes), sharing, via, sessionName != nullptr, sessionName, ids);
        }
    }
    if (rc == NoError) return; // the server's notice tells how it went
    const std::string reason = qmStartFailureReason(rc, name);
    if (commandLineActive()) {
        model_.reset();
        terminateCommandLine(reason.c_str());
    } else {
        const std::string text = "Could not start session: " + reason;
        qmMessageBox(text.c_str(), "Quarvel Error", qmMbIconWarning);
    }
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
}

void qmMainWindow::joinSession() {
    model_.setState(qmStateWaitingForMaster);
    setStatus(qmClientStateText(qmStateWaitingForMaster));
    const std::string name = model_.sessionName();
    qmMessage(qmWarning, "Joining session %s", name.c_str());
    qmErrorCode rc = NoEntry;
    {
        const uint32_t via = interfaceAddress();
        qmLockGuard guard(qmSessionManagerLock());
        if (qmClientServerConnection* c = qmServerConnection()) rc = c->joinSession(via, name.c_str());
    }
    if (rc == NoError) return;
    const std::string text = "Could not join session:\n" + qmJoinFailureReason(rc, name);
    if (commandLineActive()) {
        model_.reset();
        terminateCommandLine(text.c_str());
    } else {
        qmMessageBox(text.c_str(), "Quarvel Error", qmMbIconWarning);
    }
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
}

void qmMainWindow::stopSession(bool request) {
    if (connected()) {
        setStatus("Status: Stopping session...");
        logout_->enable(false);
        redrawNow();
    }
    if (request) {
        const std::string name = model_.sessionName();
        qmMessage(qmWarning, "Stopping session %s", name.c_str());
        qmLockGuard guard(qmSessionManagerLock());
        if (qmClientServerConnection* c = qmServerConnection()) c->stopSession(name.empty() ? nullptr : name.c_str());
    }
    model_.reset();
}

void qmMainWindow::sessionFailed(bool made) {
    const std::string reason = model_.endReason();
    model_.setEndReason("");
    const int state = model_.state();
    // A stop, a leave or a log-out since then has ended the session already.
    const bool sessionState = state == qmStateStarting || state == qmStateStopping ||
                              state == qmStateActive || state == qmStateActive2 ||
                              state == qmStateWaitingForOthers || state == qmStateWaitingForMaster;
    if (!sessionState) return;
    if (sessionWindow_) sessionWindow_->hide();
    if (made) {
        // Its windows go first; then the server is asked to stop what is left of it on its side.
        const std::string name = model_.sessionName();
        {
            qmLockGuard guard(qmSessionManagerLock());
            if (qmClientServerConnection* c = qmServerConnection()) c->dropSession(name.c_str());
        }
        stopSession(true);
    }
    model_.reset();
    model_.resetSession();
    model_.setState(qmStateConnected);
    showState(qmStateConnected);
    const bool exitOnEnd = commandLine_ && commandLine_->exitOnEnd();
    if (commandLine_ && (commandLine_->startRequested() || commandLine_->joinRequested()))
        terminateCommandLine(nullptr); // with -x the program ends here, with status 1
    if (!exitOnEnd) qmMessageBox(reason.c_str(), "Connection failure", qmMbIconError);
}

void qmMainWindow::logout() {
    const int state = model_.state();
    if (state >= qmStateStarting && state != qmStateWaitingForMaster) {
        if (sessionWindow_) sessionWindow_->hide();
        stopSession(true);
        qmMessage(qmWarning, "Session stopped, logging out");
    }
    if (dialog_) dialog_->clearSessionName();
    if (connected()) {
        if (model_.state() > qmStateLoggingIn2) model_.setState(qmStateLoggedOut);
        if (notices_) notices_->stop();
        qmSetServerConnection(nullptr);
    }
    auth_.reset();
    model_.reset();
    model_.setState(qmStateDisconnected);
    terminateCommandLine(nullptr);
    showState(qmStateDisconnected);
}

// ---- Messages and controls ----

intptr_t qmMainWindow::handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) {
    const qmMainRequest request = qmDecodeMainMessage(message, wParam, lParam);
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
            activate();
            start_->focus();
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
        if (dialog_) dialog_->hide();
        if (sessionWindow_) sessionWindow_->hide();
        stopSession(false);
        logout();
        // Only now: the remote windows have gone and the bar shows that the user is logged
        // out while the box is up.
        qmShowNotice(qmServerDisconnectedText, qmMbIconError | qmMbTopmost);
        break;
    case qmMainAction::SessionActive:
        if (argument != qmStateStarting && argument != qmStateWaitingForMaster) break;
        showState(qmStateActive);
        model_.setState(qmStateActive);
        if (sessionWindow_) sessionWindow_->open(argument != qmStateStarting);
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
            if (commandLine_ && (commandLine_->startRequested() || commandLine_->joinRequested())) {
                qmMessage(qmWarning, "Session stopped");
                terminateCommandLine(nullptr);
            }
        }
        break;
    }
    return 0;
}

void qmMainWindow::onCommand(int identifier, qmWindow*) {
    switch (identifier) {
    case qmIdHostField: login_->enable(!host_->text().empty()); break;
    case qmIdLogin:
        if (login_->isEnabled()) login();
        break;
    case qmIdLogout: logout(); break;
    case qmIdStartSession:
        model_.setState(qmStateStartRequested);
        setStatus(qmClientStateText(qmStateStartRequested));
        if (dialog_) dialog_->open(qmSessionDialog::Mode::Start, hostText());
        break;
    case qmIdJoinSession:
        model_.setState(qmStateJoinRequested);
        setStatus(qmClientStateText(qmStateJoinRequested));
        if (dialog_) dialog_->open(qmSessionDialog::Mode::Join, hostText());
        break;
    default: break;
    }
}

void qmMainWindow::onEnter(qmWindow* control) {
    if (!control) return;
    switch (control->identifier()) {
    case qmIdLogout: logout(); break;
    case qmIdStartSession:
    case qmIdJoinSession: onCommand(control->identifier(), control); break;
    case qmIdHostField:
        if (login_->isEnabled()) login();
        break;
    case qmIdLogin: login(); break;
    default: break;
    }
}

void qmMainWindow::onClose() {
    if (logout_->isEnabled()) logout();
    hide();
    if (onDestroyed_) onDestroyed_();
}
