// What the session dialog, the session window and the server-notice thread need from the rest of
// the client beside the model, as narrow interfaces: the window messages of the GUI queue, the
// notice boxes and the server connection. Each has one real implementation over the running
// client and one fake in the tests.
#pragma once
#include "qmClientModel.h"
#include "qmControls.h"
#include "qmErrorCode.h"
#include "qmMainRules.h"
#include "qmMessageBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qmRPCEvent;

// --- Window messages ------------------------------------------------------------------------

// The control requests the notice thread's qmMsgApp messages carry as their second parameter.
enum : int64_t {
    qmBmSetState = 0xF3,
    qmCbSetCurSel = 0x14E,
    qmLbResetContent = 0x184,
    qmLbSetCurSel = 0x186,
};

constexpr uint32_t qmMakeParam(uint32_t low, uint32_t high) { return (high << 16) | (low & 0xFFFFu); }
constexpr uint32_t qmParamLow(uint32_t p) { return p & 0xFFFFu; }
constexpr uint32_t qmParamHigh(uint32_t p) { return p >> 16; }

enum class qmUiWindow { Main, SessionDialog, SessionWindow };

// The GUI message queue as the windows' rules use it: post returns at once, send waits until
// the GUI thread has handled the message and returns its answer.
class qmWindowMessages {
public:
    virtual ~qmWindowMessages() = default;
    virtual void post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) = 0;
    virtual int64_t send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) = 0;
    // Whether the window exists and whether it is shown now.
    virtual bool exists(qmUiWindow window) = 0;
    virtual bool isVisible(qmUiWindow window) = 0;

    // A message of the main window's table with its argument, posted (or sent and waited for).
    void toMain(qmMainAction action, uint32_t argument, bool wait = false);
};

// --- What a window shows of a control ---------------------------------------------------------

struct qmComboView {
    std::vector<std::string> items;
    int selection = -1;
    bool enabled = true;
};
struct qmCheckView {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
};

// --- Notice boxes ---------------------------------------------------------------------------

// Message boxes (flags and answers of qmMessageBox.h) and the client's exit-on-end option
// (-x), under which notices are not shown at all.
class qmNoticeBoxes {
public:
    virtual ~qmNoticeBoxes() = default;
    virtual bool exitOnEnd() const = 0;
    // Shows the box and returns its answer; the caller waits until it closes.
    virtual int box(const std::string& text, const std::string& caption, uint32_t flags) = 0;

    // The user notice: caption "Quarvel Message", task-modal. Under -x nothing is shown and the
    // flags come back, which is never a Yes.
    int notice(const std::string& text, uint32_t flags);
    // The same box on a thread of its own, so that the caller goes on at once.
    void noticeDetached(const std::string& text, uint32_t flags);
    // Waits (at most timeoutMs) until every detached notice has closed; false on time-out.
    static bool waitDetachedNotices(int timeoutMs);
};

// --- Server connection ------------------------------------------------------------------------

// Who the dialog is talking to: the values come from the logged-in connection.
struct qmServerFacts {
    bool connected = false;
    uint32_t pipes = 0;         // how many pipes the user may ask for
    bool collaboration = false; // the server offers collaborative sessions
    std::string userName;       // the user name used at login
    uint64_t connectionSerial = 0; // a new value for every new connection
};

// The session-manager connection as these windows reach it: every call takes the
// session-manager lock around its request. A null session name is the own session.
class qmServerLink {
public:
    virtual ~qmServerLink() = default;

    // Whether an event is waiting: 1 pending, 0 none, −1 no connection. Reads what is waiting on
    // the socket without blocking.
    virtual int pollEvent() = 0;
    virtual qmErrorCode takeEvent(std::unique_ptr<qmRPCEvent>& event) = 0;
    virtual qmErrorCode answerJoinRequest(int32_t requestId, bool accepted) = 0;

    virtual qmErrorCode setCompressor(const char* session, const char* typeName) = 0;
    virtual qmErrorCode setSpoiling(const char* session, uint32_t mode) = 0;
    virtual qmErrorCode setZlib(const char* session, bool on) = 0;
    virtual qmErrorCode setModeratedInput(const char* session, bool on) = 0;
    virtual qmErrorCode giveInputControl(const char* session, int32_t userId) = 0;
    virtual qmErrorCode redraw(const char* session) = 0;
};

// --- Over the running client ------------------------------------------------------------------

// The GUI queue of the toolkit; each window is found by its class name ("qmWorkWindow",
// "qmStartWindow", "qmSessionWindow") when a message is addressed to it.
class qmGuiWindowMessages final : public qmWindowMessages {
public:
    void post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override;
    int64_t send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override;
    bool exists(qmUiWindow window) override;
    bool isVisible(qmUiWindow window) override;
    static qmWindowHandle handleOf(qmUiWindow window);
};

// The client's message boxes and its command line's -x. Detached notices may outlive any
// owner, so the client uses the one process-wide instance.
class qmGuiNoticeBoxes final : public qmNoticeBoxes {
public:
    static qmGuiNoticeBoxes& instance();
    bool exitOnEnd() const override;
    int box(const std::string& text, const std::string& caption, uint32_t flags) override;
};

// Shows a combo box's or a check box's state in the toolkit's control (items are rebuilt only
// when they changed).
void qmShowCombo(qmComboBox& combo, const qmComboView& view);
void qmShowCheck(qmButton& box, const qmCheckView& view);
