// The main window: a small bar with the server's host name, a status line and Log in, Start
// Session, Join Session and Log out. It logs in (with the authentication window), starts, joins,
// stops and logs out, owns the session dialog, the session window and the server-notice thread,
// receives their notifications, and runs the command line's steps.
#pragma once
#include "qmAuthDialog.h"
#include "qmClientModel.h"
#include "qmConnectionLink.h"
#include "qmControlWindow.h"
#include "qmControls.h"
#include "qmMainRules.h"
#include "qmNewSessionDialog.h"
#include "qmNoticeBoxes.h"
#include "qmPaintedElements.h"
#include "qmServerLink.h"
#include "qmServerNotices.h"
#include "qmWindowMessages.h"

#include <functional>
#include <memory>

class qmCommandLine;

class qmMainWindow : public qmWindow {
public:
    qmMainWindow(qmClientModel& model, qmCommandLine* commandLine);
    ~qmMainWindow() override;

    // Makes the window and its controls, the session dialog and the session window.
    qmWindowHandle create(int focusIdentifier) override;
    // The first show runs the command line's host step.
    void show() override;
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override;

    // Shows a state (0, 5, 10 set the controls; every state sets the status line).
    void showState(int state);
    // The host field's text (the session dialog names a new session after it).
    std::string hostText() const;
    // The user name given at the last successful login, and a number that changes with every
    // new connection.
    const std::string& loginUserName() const { return loginUser_; }
    uint64_t connectionSerial() const { return connectionSerial_; }

    // The actions, as the buttons and messages run them.
    void login();
    void logout();
    void startSession();
    void joinSession();
    // Stops the session; sends the stop request only when asked to.
    void stopSession(bool request);
    // A session that ended by itself (made: the server is asked to stop it) or whose outcome
    // never came: back to logged in, then the reason.
    void sessionFailed(bool made);

    // Called when the window is destroyed at the end of the run (the loop then ends with 0).
    void setOnDestroyed(std::function<void()> done) { onDestroyed_ = std::move(done); }

protected:
    void onCommand(int identifier, qmWindow* control) override;
    void onEnter(qmWindow* control) override;
    void onClose() override;

private:
    void authResultHandling();
    void commandLineSessionStep();
    bool commandLineActive() const;
    // The network interface chosen in the session dialog (network order), 0 when none.
    uint32_t interfaceAddress() const;
    // A failure in a command-line step: the command line's terminate with the text.
    void terminateCommandLine(const char* message);
    bool connected();
    bool collaboration();
    void setStatus(const char* text);

    qmClientModel& model_;
    qmCommandLine* commandLine_;
    qmServerFacts serverFacts();

    // The windows and the thread the main window drives; the notice thread stops, then the
    // session window goes, then the dialog.
    qmGuiWindowMessages messages_;
    std::unique_ptr<qmConnectionLink> link_;
    std::unique_ptr<qmNewSessionDialog> dialog_;
    std::unique_ptr<qmControlWindow> sessionWindow_;
    std::unique_ptr<qmServerNotices> notices_;
    std::unique_ptr<qmBitmap> logo_;
    std::unique_ptr<qmLabel> hostLabel_, status_;
    std::unique_ptr<qmEdit> host_;
    std::unique_ptr<qmButton> login_, start_, join_, logout_;
    std::unique_ptr<qmAuthDialog> auth_;
    // Authentication values of the command line already given to earlier windows of a login.
    size_t authValuesUsed_ = 0;
    int authAttempt_ = 0;
    bool shownOnce_ = false;
    std::string loginUser_;
    uint64_t connectionSerial_ = 0;
    std::function<void()> onDestroyed_;
};
