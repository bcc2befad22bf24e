// The rules of the main window and the authentication window, free of any display: what each
// shown state enables, the dotted address rules, the failure texts, the authentication results
// and the authentication window's layout.
#pragma once
#include "qmErrorCode.h"
#include "qmWindowHandles.h"

#include <cstdint>
#include <string>
#include <vector>

// Control identifiers of the main window.
enum : int {
    qmIdLogin = 10,
    qmIdLogout = 11,
    qmIdStartSession = 12,
    qmIdJoinSession = 15,
    qmIdHostField = 258,
    qmIdAuthOk = 8,
    qmIdAuthCancel = 9,
};

// ---- The messages the main window receives ----
// Each row is a message number, the high word of the first parameter (or the argument, for the
// notices that carry a state there) and the second parameter; the argument goes in the other
// word. Senders build their messages from these rows and the main window decodes with them.
enum class qmMainAction {
    None,
    AuthResult,     // from the authentication window: qmAuthMessageCode of its result
    DialogClosed,   // from the session dialog: 8 OK, 9 Cancel
    StopClicked,    // from the session window: its Stop button's identifier, 14
    SessionEnded,   // a stop that sends the stop request when the argument is not 0
    SessionFailed,  // from the notice thread: argument 1 when a session was made (the server is
                    // then asked to stop it), 0 when its outcome never came; the reason is the
                    // model's
    ConnectionLost, // from the notice thread: the session manager's connection is gone
    SessionActive,  // from the notice thread: the outcome made the session; argument the state it
                    // found
    SessionOver,    // from the notice thread: refused, stopped or terminated; argument the state
};
struct qmMainMessage {
    qmMainAction action;
    uint32_t message;
    uint32_t high; // ignored when argumentInHigh
    int64_t second;
    bool argumentInHigh;
};
inline constexpr qmMainMessage qmMainMessages[] = {
    {qmMainAction::AuthResult, qmMsgApp, 16, 3, false},
    {qmMainAction::DialogClosed, qmMsgApp, 16, 4, false},
    {qmMainAction::StopClicked, qmMsgApp, 16, 5, false},
    {qmMainAction::SessionEnded, qmMsgApp, 16, 0x8001, false},
    {qmMainAction::SessionFailed, qmMsgApp, 16, 0x8002, false},
    {qmMainAction::ConnectionLost, qmMsgApp, 3, 0x8001, false},
    {qmMainAction::SessionActive, qmMsgApp1, 0, 10, true},
    {qmMainAction::SessionOver, qmMsgApp1, 0, 5, true},
};
// The row of an action.
const qmMainMessage& qmMainMessageOf(qmMainAction action);
// The first parameter that carries the argument in a message of the action.
uint32_t qmMainFirstParameter(qmMainAction action, uint32_t argument);
// What a received message asks of the main window, and its argument (None for anything else).
struct qmMainRequest {
    qmMainAction action = qmMainAction::None;
    uint32_t argument = 0;
};
qmMainRequest qmDecodeMainMessage(uint32_t message, uint32_t first, int64_t second);

// The notice after the session manager's connection was lost.
constexpr const char* qmServerDisconnectedText = "Server has disconnected unexpectedly";

// What the main window shows for a shown state (0, 5 or 10; other values leave everything but
// the status line as it is).
struct qmMainBarView {
    bool known = false;        // one of the three shown states
    bool hostChanges = false;  // whether the host field's state is set
    bool hostEnabled = false;
    bool login = false, start = false, join = false, logout = false;
    const char* status = "";
};
qmMainBarView qmMainBarForState(int shownState, bool collaboration);

// The classic dotted rules: one to four parts separated by '.', each decimal, octal with a
// leading 0 or hexadecimal with 0x; the last part fills the remaining bytes. False for anything
// else (the text then goes to the resolver). The address is in network order.
bool qmParseDottedAddress(const std::string& text, uint32_t* addressNet);

// The connection failure text for codes other than 5, 7 and 16.
std::string qmConnectFailureText(qmErrorCode code, const std::string& host);

// The authentication result of a login call: 2 success, 5 user absent from the server's users
// database, 1 more input needed, 3 failure (0 is a cancel, never a login's result).
enum : int { qmAuthCancelled = 0, qmAuthMore = 1, qmAuthSuccess = 2, qmAuthFailure = 3, qmAuthNoUser = 5 };
int qmAuthResultOf(qmErrorCode loginResult);
// The low word the authentication window posts for its result: 1 for more input, 9 for a
// failure, 8 for anything else.
uint32_t qmAuthMessageCode(int result);

// The reasons shown when a start or join request is refused at once.
std::string qmStartFailureReason(qmErrorCode code, const std::string& sessionName);
std::string qmJoinFailureReason(qmErrorCode code, const std::string& sessionName);

// The authentication window's geometry for fields whose labels measure the given widths.
struct qmAuthLayout {
    struct Row {
        int labelX, labelY, editX, editY, editWidth, editHeight;
    };
    std::vector<Row> rows;
    int okX, cancelX, buttonsY, buttonWidth, buttonHeight;
    int width, height;
    bool widened; // the window had to grow beyond its 380 pixels (it is placed again)
};
qmAuthLayout qmLayoutAuthWindow(const std::vector<int>& labelWidths);
