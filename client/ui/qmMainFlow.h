// The main window's rules, free of any display: log in (with as many authentication windows as
// the server asks for, or the command line's values), start, join, stop and log out, the
// messages the other windows and the notice thread send the main window, and the command line's
// steps. The window over the toolkit shows what these rules ask for and forwards the user's
// clicks; the rules reach the session manager and the authentication windows through the
// interfaces below.
#pragma once
#include "qmClientModel.h"
#include "qmErrorCode.h"
#include "qmMainRules.h"
#include "qmSessionDialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qmCommandLine;

// One authentication window of a login: it fetches the server's fields and authenticates.
class qmMainAuthWindow {
  public:
    virtual ~qmMainAuthWindow() = default;
    // Fetches the fields until the result is final or fields exist; true when there is a window
    // to show (the result is then 1, more input needed).
    virtual bool prepare() = 0;
    // Shows the window modally; its Ok or Cancel posts the main window's AuthResult message.
    virtual void showWindow() = 0;
    // Fills the fields from `values` starting at `first` and authenticates without a window;
    // returns how many values were used.
    virtual size_t authenticateWith(const std::vector<std::string>& values, size_t first) = 0;
    virtual int result() const = 0;
    // The value of the first field that is not a secret, "" when none.
    virtual std::string userName() const = 0;
};

// The session-manager connection as the main window's rules reach it; each call takes the
// session-manager lock. A null session name is the own session.
class qmMainServer {
  public:
    virtual ~qmMainServer() = default;
    // Host name to address (network order), for names that are not dotted addresses.
    virtual bool resolve(const std::string& host, uint32_t* addressNet) = 0;
    // Connects; on success the connection is the process's session-manager connection.
    virtual qmErrorCode connect(uint32_t addressNet) = 0;
    // Closes the connection (nothing when there is none).
    virtual void disconnect() = 0;
    virtual bool connected() = 0;
    virtual bool collaboration() = 0;
    virtual uint32_t pipesAllowed() = 0;
    // Without a connection the requests below answer NoEntry (or do nothing).
    virtual qmErrorCode startSession(uint32_t pipes, bool sharing, uint32_t via, const char* name,
                                     const std::vector<uint32_t>& screens) = 0;
    virtual qmErrorCode startGroupSession(const std::string& group, uint32_t via, const char* name,
                                          const std::vector<uint32_t>& screens) = 0;
    virtual qmErrorCode joinSession(uint32_t via, const std::string& name) = 0;
    virtual void stopSession(const char* name) = 0;
    virtual void dropSession(const std::string& name) = 0;
};

// What the rules ask of the main window and of the windows and thread it owns.
class qmMainView {
  public:
    enum class Control { Host, Login, Start };

    virtual ~qmMainView() = default;
    virtual void setStatus(const char* text) = 0;
    // The host field's and the buttons' enabling for a shown state (0, 5 or 10).
    virtual void showBar(const qmMainBarView& bar, bool loginEnabled) = 0;
    virtual std::string hostText() = 0;
    virtual bool loginEnabled() = 0;
    virtual void setLogoutEnabled(bool enabled) = 0;
    // Paints now: the call that follows blocks the GUI thread.
    virtual void redrawNow() = 0;
    // The bar takes the keyboard (activate) and a control the focus.
    virtual void activate() = 0;
    virtual void focus(Control control) = 0;
    // A modal box; returns when the user closed it.
    virtual void messageBox(const std::string& text, const char* caption, uint32_t style) = 0;
    // A box that does not hold the GUI thread.
    virtual void notice(const char* text, uint32_t style) = 0;

    // A new authentication window of a login (attempt 1 for the first).
    virtual std::unique_ptr<qmMainAuthWindow> authWindow(int attempt) = 0;
    // The session dialog.
    virtual void openDialog(qmSessionDialog::Mode mode, const std::string& hostText) = 0;
    virtual void hideDialog() = 0;
    // Fills the dialog again from the model and the connection (after a login, before a
    // command-line session).
    virtual void fillDialog() = 0;
    virtual void clearSessionName() = 0;
    // The network interface chosen in the dialog (network order), 0 when none.
    virtual uint32_t interfaceAddress() = 0;
    // The session window.
    virtual void openSessionWindow(bool joined) = 0;
    virtual void hideSessionWindow() = 0;
    // The server-notice thread.
    virtual void startNotices() = 0;
    virtual void stopNotices() = 0;
    // Posts one of the main window's own messages to itself (it runs after this call returns).
    virtual void postToSelf(qmMainAction action, uint32_t argument) = 0;
};

class qmMainFlow {
  public:
    qmMainFlow(qmClientModel& model, qmCommandLine* commandLine, qmMainView& view,
               qmMainServer& server);
    ~qmMainFlow();

    // Shows a state (0, 5, 10 set the controls; every state sets the status line).
    void showState(int state);

    // The buttons.
    void login();
    void logout();
    void startClicked();
    void joinClicked();
    // Whether the first show logs in with the command line's host.
    bool loginAtFirstShow() const;

    // What the dialog's Ok runs.
    void startSession();
    void joinSession();
    // Stops the session; sends the stop request only when asked to.
    void stopSession(bool request);
    // A session that ended by itself (made: the server is asked to stop it) or whose outcome
    // never came: back to logged in, then the reason.
    void sessionFailed(bool made);

    // A message of the main window's table (anything else is ignored).
    void handle(const qmMainRequest& request);

    const std::string& loginUserName() const { return loginUser_; }
    uint64_t connectionSerial() const { return connectionSerial_; }

  private:
    void authResultHandling();
    void commandLineSessionStep();
    bool commandLineActive() const;
    bool commandLineSession() const;
    void terminateCommandLine(const char* message);

    qmClientModel& model_;
    qmCommandLine* commandLine_;
    qmMainView& view_;
    qmMainServer& server_;
    std::unique_ptr<qmMainAuthWindow> auth_;
    // Authentication values of the command line already given to earlier windows of a login.
    size_t authValuesUsed_ = 0;
    int authAttempt_ = 0;
    std::string loginUser_;
    uint64_t connectionSerial_ = 0;
};
