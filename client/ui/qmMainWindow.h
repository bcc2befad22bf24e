// The main window: a small bar with the server's host name, a status line and Log in, Start
// Session, Join Session and Log out. It logs in (with the authentication window), starts, joins,
// stops and logs out, receives the notifications of the other windows and of the server-notice
// thread, and runs the command line's steps.
#pragma once
#include "qmAuthDialog.h"
#include "qmClientModel.h"
#include "qmControls.h"
#include "qmMainRules.h"
#include "qmPaintedElements.h"

#include <functional>
#include <memory>

class qmCommandLine;

// What the main window asks of the session dialog, the session window and the server-notice
// thread; each may be left empty.
struct qmMainWindowPeers {
    // The session dialog's window (0 when none): it gets 0x8000 (0, 1) to refill its lists.
    std::function<qmWindowHandle()> dialog;
    // Opens the session dialog in start (state 6) or join (state 7) mode.
    std::function<void(int state)> openDialog;
    // Clears the dialog's session name (at logout) and hides the dialog (connection lost).
    std::function<void()> clearDialog;
    std::function<void()> hideDialog;
    // The network interface chosen in the dialog (network order), 0 when none.
    std::function<uint32_t()> interfaceAddress;
    // Opens the session window for a started (true) or joined (false) session.
    std::function<void(bool started)> openSessionWindow;
    std::function<void()> hideSessionWindow;
    // Starts the server-notice thread (if none runs) and stops it, waiting until it has ended.
    std::function<void()> startNotices;
    std::function<void()> stopNotices;
};

class qmMainWindow : public qmWindow {
public:
    qmMainWindow(qmClientModel& model, qmCommandLine* commandLine);
    ~qmMainWindow() override;

    void setPeers(qmMainWindowPeers peers) { peers_ = std::move(peers); }

    // Makes the window and its controls.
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
    // A failure in a command-line step: the command line's terminate with the text.
    void terminateCommandLine(const char* message);
    bool connected();
    bool collaboration();
    void setStatus(const char* text);

    qmClientModel& model_;
    qmCommandLine* commandLine_;
    qmMainWindowPeers peers_;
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
