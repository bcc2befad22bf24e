// The GUI's model of login and session choices, shared by the main window, the session dialog,
// the session window and the server-notice thread. Every field is read and written under the
// model's own recursive lock; accessors return copies.
#pragma once
#include "qmThread.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum qmClientState : int {
    qmStateDisconnected = 0,
    qmStateLoggedOut = 1,
    qmStateConnecting = 2,
    qmStateLoggingIn = 3,
    qmStateLoggingIn2 = 4,
    qmStateConnected = 5,
    qmStateStartRequested = 6,
    qmStateJoinRequested = 7,
    qmStateStarting = 8,
    qmStateStopping = 9,
    qmStateActive = 10,
    qmStateActive2 = 11,
    qmStateWaitingForOthers = 12,
    qmStateWaitingForMaster = 13,
};

// The status line text of a state ("" outside 0 to 13).
const char* qmClientStateText(int state);

// The fixed vocabularies: "one pipe" .. "ten pipes" for 1 to 10 (null outside), and the
// spoiling modes "Spoiling OFF", "Spoiling ON", "Time-based" for 0 to 2 (null outside).
const char* qmPipeCountText(int pipes);
const char* qmSpoilingText(int mode);

struct qmCompressorEntry {
    std::string typeName;
    std::string label;
};
struct qmCompressorGroup {
    std::string name;
    std::vector<qmCompressorEntry> entries;
};
// Pure rule: the groups for codec types given as (type name, signature) in discovery order,
// "(No Compression)" with ("None", "Default") first.
std::vector<qmCompressorGroup> qmBuildCompressorGroups(const std::vector<std::pair<std::string, std::string>>& types);
// The (type name, signature) pairs of the compressor registry in discovery order.
std::vector<std::pair<std::string, std::string>> qmRegisteredCompressorTypes();

struct qmSessionUser {
    std::string name; // at most 128 characters
    std::string host; // at most 128 characters
    int32_t id = 0;
};

class qmClientModel {
public:
    // Builds the compressor groups from the compressor registry.
    qmClientModel();
    // Builds them from the given types (tests).
    explicit qmClientModel(const std::vector<std::pair<std::string, std::string>>& compressorTypes);

    // The model's lock; callers may hold it around several calls.
    qmLock& lock() { return lock_; }

    int state();
    void setState(int state);

    std::string sessionName();
    void setSessionName(const std::string& name);

    // ---- compressor groups and the selection (group index, ratio index; -1 when none) ----
    std::vector<qmCompressorGroup> compressorGroups();
    int selectedGroup();
    int selectedRatio();
    // False (nothing changes) for an index outside the groups / the selected group's entries.
    bool setGroup(int group);
    bool setRatio(int ratio);
    // Selects the entry with the type name; false when no entry has it.
    bool selectCompressor(const std::string& typeName);
    // Back to the first group and its first entry.
    void resetCompressorSelection();
    // No group and no ratio.
    void clearCompressorSelection();
    // The selected entry's type name ("" when none).
    std::string selectedTypeName();

    // ---- session choices ----
    int spoiling();
    void setSpoiling(int mode);
    int pipes();
    void setPipes(int pipes);
    std::vector<int32_t> screens();
    void setScreens(const std::vector<int32_t>& screens);
    bool zlib();
    void setZlib(bool on);
    bool desktopSharing();
    void setDesktopSharing(bool on);
    // The server's named pipe configurations and the chosen one (-1 none).
    std::vector<std::string> videoGroups();
    void setVideoGroups(const std::vector<std::string>& groups);
    int configurationIndex();
    void setConfigurationIndex(int index);
    // The chosen named configuration's text ("" when none).
    std::string videoGroup();
    // The display host text shown with the screens ("" when none).
    std::string displayHost();
    void setDisplayHost(const std::string& host);

    // ---- session identifier: (-1, -1) when none ----
    std::pair<int64_t, int64_t> sessionId();
    // Kept only when no identifier is set yet.
    void setSessionId(int64_t first, int64_t second);

    // ---- users of a collaborative session ----
    std::vector<qmSessionUser> users();
    void clearUsers();
    void addUser(const std::string& name, const std::string& host, int32_t id);

    // Why the last session ended by itself ("" when it did not).
    std::string endReason();
    void setEndReason(const std::string& reason);

    // pipes 1, screens [0], spoiling 1, session name empty.
    void reset();
    // The session part: users emptied, session name empty, no session identifier. Skipped when
    // the calling thread already holds the lock.
    void resetSession();

private:
    qmLock lock_;
    int state_ = qmStateDisconnected;
    std::string sessionName_;
    std::vector<qmCompressorGroup> groups_;
    int group_ = 0, ratio_ = 0;
    int spoiling_ = 1;
    int pipes_ = 1;
    std::vector<int32_t> screens_{0};
    bool zlib_ = false;
    bool desktopSharing_ = false;
    std::vector<std::string> videoGroups_;
    int configuration_ = -1;
    std::string displayHost_;
    int64_t sessionIdFirst_ = -1, sessionIdSecond_ = -1;
    std::vector<qmSessionUser> users_;
    std::string endReason_;
};

// The process-wide model (null outside qmRunGui).
qmClientModel* qmTheClientModel();
void qmSetTheClientModel(qmClientModel* model);
