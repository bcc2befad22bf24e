#include "qmMainWindow.h"

#include "qmClientServerConnection.h"
#include "qmCommandLine.h"
#include "qmMessageBox.h"
#include "qmServerSlot.h"

// What the rules ask of the bar, its dialog, session window and notice thread.
class qmMainWindow::View final : public qmMainView {
  public:
    explicit View(qmMainWindow& w) : w_(w) {}

    void setStatus(const char* text) override {
        if (w_.status_) w_.status_->setText(text);
    }
    void showBar(const qmMainBarView& bar, bool loginEnabled) override {
        if (!w_.login_) return;
        if (bar.hostChanges) w_.host_->enable(bar.hostEnabled);
        w_.login_->enable(loginEnabled);
        w_.start_->enable(bar.start);
        w_.join_->enable(bar.join);
        w_.logout_->enable(bar.logout);
    }
    std::string hostText() override { return w_.hostText(); }
    bool loginEnabled() override { return w_.login_->isEnabled(); }
    void setLogoutEnabled(bool enabled) override { w_.logout_->enable(enabled); }
    void redrawNow() override { w_.redrawNow(); }
    void activate() override { w_.activate(); }
    void focus(Control control) override {
        switch (control) {
        case Control::Host:
            w_.host_->focus();
            break;
        case Control::Login:
            w_.login_->focus();
            break;
        case Control::Start:
            w_.start_->focus();
            break;
        }
    }
    void messageBox(const std::string& text, const char* caption, uint32_t style) override {
        qmMessageBox(text.c_str(), caption, style);
    }
    void notice(const char* text, uint32_t style) override { qmShowNotice(text, style); }
    std::unique_ptr<qmMainAuthWindow> authWindow(int attempt) override {
        return std::make_unique<qmAuthDialog>(&w_, attempt);
    }
    void openDialog(qmSessionDialog::Mode mode, const std::string& hostText) override {
        if (w_.dialog_) w_.dialog_->open(mode, hostText);
    }
    void hideDialog() override {
        if (w_.dialog_) w_.dialog_->hide();
    }
    void fillDialog() override {
        if (w_.dialog_) qmSendMessage(w_.dialog_->handle(), qmMsgApp, 0, 1);
    }
    void clearSessionName() override {
        if (w_.dialog_) w_.dialog_->clearSessionName();
    }
    uint32_t interfaceAddress() override {
        return w_.dialog_ ? w_.dialog_->rules().chosenInterface() : 0;
    }
    void openSessionWindow(bool joined) override {
        if (w_.sessionWindow_) w_.sessionWindow_->open(joined);
    }
    void hideSessionWindow() override {
        if (w_.sessionWindow_) w_.sessionWindow_->hide();
    }
    void startNotices() override {
        if (w_.notices_) w_.notices_->start();
    }
    void stopNotices() override {
        if (w_.notices_) w_.notices_->stop();
    }
    void postToSelf(qmMainAction action, uint32_t argument) override {
        const qmMainMessage& m = qmMainMessageOf(action);
        qmPostMessage(w_.handle(), m.message, qmMainFirstParameter(action, argument), m.second);
    }

  private:
    qmMainWindow& w_;
};

qmMainWindow::qmMainWindow(qmClientModel& model, qmCommandLine* commandLine)
    : qmWindow(nullptr, "qmWorkWindow", 368, 130, 0, 0, 0, "Quarvel 3.5", qmWindowBackground, 3),
      model_(model), commandLine_(commandLine), view_(std::make_unique<View>(*this)),
      flow_(std::make_unique<qmMainFlow>(model, commandLine, *view_, server_)) {}

qmMainWindow::~qmMainWindow() {
    if (notices_) notices_->stop();
    notices_.reset();
    sessionWindow_.reset();
    dialog_.reset();
    flow_.reset(); // an authentication window of a login still going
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
    flow_->showState(qmStateDisconnected);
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
    f.userName = flow_->loginUserName();
    f.connectionSerial = flow_->connectionSerial();
    return f;
}

void qmMainWindow::show() {
    qmWindow::show();
    if (shownOnce_) return;
    shownOnce_ = true;
    if (flow_->loginAtFirstShow()) {
        host_->setText(commandLine_->host());
        login_->enable(true);
        const qmWindowHandle self = handle();
        qmGuiPost([self] {
            if (auto* w = dynamic_cast<qmMainWindow*>(qmWindowFromHandle(self))) w->onCommand(qmIdLogin, nullptr);
        });
    }
}

std::string qmMainWindow::hostText() const { return host_ ? host_->getLine(1025) : std::string(); }

void qmMainWindow::login() {
    if (login_->isEnabled()) flow_->login();
}

intptr_t qmMainWindow::handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) {
    flow_->handle(qmDecodeMainMessage(message, wParam, lParam));
    return 0;
}

void qmMainWindow::onCommand(int identifier, qmWindow*) {
    switch (identifier) {
    case qmIdHostField: login_->enable(!host_->text().empty()); break;
    case qmIdLogin:
        login();
        break;
    case qmIdLogout:
        flow_->logout();
        break;
    case qmIdStartSession:
        flow_->startClicked();
        break;
    case qmIdJoinSession:
        flow_->joinClicked();
        break;
    default: break;
    }
}

void qmMainWindow::onEnter(qmWindow* control) {
    if (!control) return;
    switch (control->identifier()) {
    case qmIdLogout:
        flow_->logout();
        break;
    case qmIdStartSession:
    case qmIdJoinSession: onCommand(control->identifier(), control); break;
    case qmIdHostField:
        login();
        break;
    case qmIdLogin:
        flow_->login();
        break;
    default: break;
    }
}

void qmMainWindow::onClose() {
    if (logout_->isEnabled()) flow_->logout();
    hide();
    if (onDestroyed_) onDestroyed_();
}
