// The session dialog, the session window and the server-notice thread wired to the main window,
// the model, the connection slot, the GUI queue and the client's boxes.
#include "qmClientServerConnection.h"
#include "qmConnectionLink.h"
#include "qmControlWindow.h"
#include "qmNewSessionDialog.h"
#include "qmServerNotices.h"
#include "qmServerSlot.h"
#include "qmSessionUiSetup.h"

namespace {

// Process-wide: a detached notice may outlive the windows.
qmGuiNoticeBoxes& noticeBoxes() {
    static qmGuiNoticeBoxes boxes;
    return boxes;
}

class SessionUi final : public qmSessionUi {
public:
    SessionUi(qmMainWindow& main, qmClientModel& model)
        : main_(main), link_(qmSessionManagerLock(), [] { return qmServerConnection(); }),
          dialog_(&main, model, messages_, noticeBoxes(), [this] { return facts(); }),
          window_(&main, model, link_, messages_),
          notices_(model, link_, messages_, noticeBoxes(), qmServerNotices::clientOptions()) {
        dialog_.create(8);
        window_.create(2051);
        // A second create only replaces the focus identifier (and says so in the window's log).
        window_.create(2055);
    }
    ~SessionUi() override {
        notices_.stop();
        // The session window goes first, then the dialog (members in reverse order).
    }

    qmMainWindowPeers peers() override {
        qmMainWindowPeers p;
        p.dialog = [this] { return dialog_.handle(); };
        p.openDialog = [this](int state) {
            dialog_.open(state == qmStateJoinRequested ? qmSessionDialog::Mode::Join : qmSessionDialog::Mode::Start,
                         main_.hostText());
        };
        p.clearDialog = [this] { dialog_.clearSessionName(); };
        p.hideDialog = [this] { dialog_.hide(); };
        p.interfaceAddress = [this] { return dialog_.rules().chosenInterface(); };
        p.openSessionWindow = [this](bool started) { window_.open(!started); };
        p.hideSessionWindow = [this] { window_.hide(); };
        p.startNotices = [this] { notices_.start(); };
        p.stopNotices = [this] { notices_.stop(); };
        return p;
    }

private:
    qmServerFacts facts() {
        qmServerFacts f;
        qmLockGuard guard(qmSessionManagerLock());
        if (qmClientServerConnection* c = qmServerConnection()) {
            f.connected = true;
            f.pipes = c->pipesAllowed();
            f.collaboration = c->collaborationAllowed();
        }
        f.userName = main_.loginUserName();
        f.connectionSerial = main_.connectionSerial();
        return f;
    }

    qmMainWindow& main_;
    qmGuiWindowMessages messages_;
    qmConnectionLink link_;
    qmNewSessionDialog dialog_;
    qmControlWindow window_;
    qmServerNotices notices_;
};

} // namespace

std::unique_ptr<qmSessionUi> qmCreateSessionUi(qmMainWindow& mainWindow, qmClientModel& model) {
    return std::make_unique<SessionUi>(mainWindow, model);
}
