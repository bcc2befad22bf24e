// What the session dialog, the session window and the server-notice thread need from the rest of
// the client, as narrow interfaces: the client model's session part, the window messages of the
// GUI queue, the notice boxes and the server connection. Each has one real implementation over
// the running client and one fake in the tests.
#pragma once
#include "qmErrorCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qmRPCEvent;

// --- Window messages ------------------------------------------------------------------------

// The two application messages of the GUI queue and the control requests they carry.
constexpr uint32_t qmWmApp = 0x8000;
constexpr uint32_t qmWmApp1 = 0x8001;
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

enum : uint32_t {
    qmBoxYesNo = 0x4,
    qmBoxIconError = 0x10,
    qmBoxIconQuestion = 0x20,
    qmBoxIconWarning = 0x30,
    qmBoxIconInformation = 0x40,
    qmBoxTaskModal = 0x2000,
    qmBoxTopmost = 0x40000,
};
enum : int { qmBoxAnswerYes = 6, qmBoxAnswerNo = 7 };

// A message box shown on the GUI thread (the caller waits until it closes) and the client's
// exit-on-end option (-x), under which notices are not shown at all.
class qmNoticeBoxes {
public:
    virtual ~qmNoticeBoxes() = default;
    virtual bool exitOnEnd() const = 0;
    // Shows the box and returns its answer (qmBoxAnswerYes, ...).
    virtual int box(const std::string& text, const std::string& caption, uint32_t flags) = 0;
};

// The user notice: caption "Quarvel Message", task-modal. Under -x nothing is shown and the
// flags come back, which is never a Yes.
int qmShowNotice(qmNoticeBoxes& boxes, const std::string& text, uint32_t flags);
// The same box on a thread of its own, so that the caller goes on at once.
void qmShowNoticeDetached(qmNoticeBoxes& boxes, const std::string& text, uint32_t flags);
// Waits (at most timeoutMs) until every detached notice has closed; false on time-out.
bool qmWaitDetachedNotices(int timeoutMs);

// --- The client's fixed vocabulary -----------------------------------------------------------

// "one pipe" to "ten pipes" for 1 to 10.
extern const char* const qmPipeCountTexts[10];
// "Spoiling OFF", "Spoiling ON", "Time-based" for the modes 0, 1, 2.
extern const char* const qmSpoilingTexts[3];

// --- Client model -----------------------------------------------------------------------------

struct qmCompressorEntry {
    std::string typeName;
    std::string label;
};
struct qmCompressorGroup {
    std::string name;
    std::vector<qmCompressorEntry> entries;
};
struct qmSessionUser {
    std::string userName;
    std::string hostName;
    int32_t userId = 0;
};

// The client model's session part. Every call takes the model's own lock.
class qmSessionModel {
public:
    virtual ~qmSessionModel() = default;

    virtual int state() const = 0;
    virtual void setState(int state) = 0;

    // Compressor groups in order, "(No Compression)" first; group and ratio selection, −1 when
    // none. The setters refuse an index the groups do not hold (false, nothing changes).
    virtual std::vector<qmCompressorGroup> compressorGroups() const = 0;
    virtual int compressorGroup() const = 0;
    virtual int compressorRatio() const = 0;
    virtual bool setCompressorGroup(int group) = 0;
    virtual bool setCompressorRatio(int ratio) = 0;
    // Selects the group and ratio of the type name; false (nothing changes) when unknown.
    virtual bool selectCompressor(const std::string& typeName) = 0;
    virtual void clearCompressorSelection() = 0;

    virtual int spoiling() const = 0;
    virtual void setSpoiling(int mode) = 0;
    virtual bool zlib() const = 0;
    virtual void setZlib(bool on) = 0;
    virtual bool desktopSharing() const = 0;
    virtual void setDesktopSharing(bool on) = 0;

    virtual int pipes() const = 0;
    virtual void setPipes(int pipes) = 0;
    // The chosen named configuration (video group), −1 when a pipe count is chosen.
    virtual int configuration() const = 0;
    virtual void setConfiguration(int index) = 0;
    virtual std::vector<std::string> videoGroups() const = 0;
    virtual std::vector<uint32_t> screens() const = 0;
    virtual void setScreens(const std::vector<uint32_t>& screens) = 0;

    virtual std::string sessionName() const = 0;
    virtual void setSessionName(const std::string& name) = 0;
    // The session identifier: −1 when none; set from an outcome only while none is set.
    virtual int64_t sessionId() const = 0;
    virtual void setSessionIdIfNone(uint32_t first, uint32_t second) = 0;
    // This client's user id in the running session (the identifier's second word).
    virtual int64_t ownUserId() const = 0;
    // The host text the session's screens are named after ("%s.%d" with the screen number).
    virtual std::string displayHost() const = 0;

    virtual std::vector<qmSessionUser> users() const = 0;
    virtual void clearUsers() = 0;
    virtual void addUser(const qmSessionUser& user) = 0;

    // Empties the user list, the session name and the session identifier, unless the calling
    // thread holds the model's lock already (then nothing happens).
    virtual void resetSessionPart() = 0;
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
