#include "qmClientModel.h"

#include "qmModule.h"

#include <atomic>

namespace {

std::atomic<qmClientModel*> theModel{nullptr};

std::string cut(const std::string& text, size_t max) { return text.size() > max ? text.substr(0, max) : text; }

} // namespace

qmClientModel* qmTheClientModel() { return theModel.load(); }
void qmSetTheClientModel(qmClientModel* model) { theModel = model; }

const char* qmClientStateText(int state) {
    static const char* const texts[] = {
        "Status: Disconnected",        "Status: Logged out",       "Status: Connecting...",
        "Status: Logging in...",       "Status: Logging in...",    "Status: Connected",
        "Status: Starting session...", "Status: Joining session...", "Status: Starting session...",
        "Status: Stopping session...", "Status: Active",           "Status: Active",
        "Status: Waiting for others",  "Status: Waiting for master",
    };
    return state >= 0 && state <= 13 ? texts[state] : "";
}

const char* qmPipeCountText(int pipes) {
    static const char* const texts[] = {"one pipe",   "two pipes",   "three pipes", "four pipes", "five pipes",
                                        "six pipes",  "seven pipes", "eight pipes", "nine pipes", "ten pipes"};
    return pipes >= 1 && pipes <= 10 ? texts[pipes - 1] : nullptr;
}

const char* qmSpoilingText(int mode) {
    static const char* const texts[] = {"Spoiling OFF", "Spoiling ON", "Time-based"};
    return mode >= 0 && mode <= 2 ? texts[mode] : nullptr;
}

std::vector<qmCompressorGroup> qmBuildCompressorGroups(const std::vector<std::pair<std::string, std::string>>& types) {
    std::vector<qmCompressorGroup> groups{{"(No Compression)", {{"None", "Default"}}}};
    for (const auto& [typeName, signature] : types) {
        std::string group = signature, label = "default";
        size_t close = signature.find(']');
        if (!signature.empty() && signature[0] == '[' && close != std::string::npos) {
            group = signature.substr(1, close - 1);
            label = signature.substr(close + 1);
        }
        qmCompressorEntry entry{cut(typeName, 127), cut(label, 127)};
        qmCompressorGroup* target = nullptr;
        for (qmCompressorGroup& g : groups)
            if (g.name == group) target = &g;
        if (!target) {
            groups.push_back({group, {}});
            target = &groups.back();
        }
        target->entries.push_back(std::move(entry));
    }
    return groups;
}

std::vector<std::pair<std::string, std::string>> qmRegisteredCompressorTypes() {
    std::vector<std::pair<std::string, std::string>> types;
    qmModuleRegistry& registry = qmCompressorTypes();
    for (size_t i = 0; i < qmModuleCount(registry); ++i)
        if (qmModuleTypeInfo* info = qmModuleAt(registry, i)) types.emplace_back(info->typeName(), info->signature());
    return types;
}

qmClientModel::qmClientModel() : qmClientModel(qmRegisteredCompressorTypes()) {}

qmClientModel::qmClientModel(const std::vector<std::pair<std::string, std::string>>& compressorTypes)
    : groups_(qmBuildCompressorGroups(compressorTypes)) {}

#define QM_LOCKED qmLockGuard guard(lock_)

int qmClientModel::state() { QM_LOCKED; return state_; }
void qmClientModel::setState(int state) { QM_LOCKED; state_ = state; }
std::string qmClientModel::sessionName() { QM_LOCKED; return sessionName_; }
void qmClientModel::setSessionName(const std::string& name) { QM_LOCKED; sessionName_ = name; }

std::vector<qmCompressorGroup> qmClientModel::compressorGroups() { QM_LOCKED; return groups_; }
int qmClientModel::selectedGroup() { QM_LOCKED; return group_; }
int qmClientModel::selectedRatio() { QM_LOCKED; return ratio_; }

bool qmClientModel::setGroup(int group) {
    QM_LOCKED;
    if (group < 0 || group >= int(groups_.size())) return false;
    group_ = group;
    return true;
}

bool qmClientModel::setRatio(int ratio) {
    QM_LOCKED;
    if (group_ < 0 || group_ >= int(groups_.size())) return false;
    if (ratio < 0 || ratio >= int(groups_[size_t(group_)].entries.size())) return false;
    ratio_ = ratio;
    return true;
}

bool qmClientModel::selectCompressor(const std::string& typeName) {
    QM_LOCKED;
    for (size_t g = 0; g < groups_.size(); ++g)
        for (size_t e = 0; e < groups_[g].entries.size(); ++e)
            if (groups_[g].entries[e].typeName == typeName) {
                group_ = int(g);
                ratio_ = int(e);
                return true;
            }
    return false;
}

void qmClientModel::resetCompressorSelection() { QM_LOCKED; group_ = 0; ratio_ = 0; }
void qmClientModel::clearCompressorSelection() { QM_LOCKED; group_ = -1; ratio_ = -1; }

std::string qmClientModel::selectedTypeName() {
    QM_LOCKED;
    if (group_ < 0 || group_ >= int(groups_.size())) return {};
    const auto& entries = groups_[size_t(group_)].entries;
    if (ratio_ < 0 || ratio_ >= int(entries.size())) return {};
    return entries[size_t(ratio_)].typeName;
}

int qmClientModel::spoiling() { QM_LOCKED; return spoiling_; }
void qmClientModel::setSpoiling(int mode) { QM_LOCKED; spoiling_ = mode; }
int qmClientModel::pipes() { QM_LOCKED; return pipes_; }
void qmClientModel::setPipes(int pipes) { QM_LOCKED; pipes_ = pipes; }
std::vector<int32_t> qmClientModel::screens() { QM_LOCKED; return screens_; }
void qmClientModel::setScreens(const std::vector<int32_t>& screens) { QM_LOCKED; screens_ = screens; }
bool qmClientModel::zlib() { QM_LOCKED; return zlib_; }
void qmClientModel::setZlib(bool on) { QM_LOCKED; zlib_ = on; }
bool qmClientModel::desktopSharing() { QM_LOCKED; return desktopSharing_; }
void qmClientModel::setDesktopSharing(bool on) { QM_LOCKED; desktopSharing_ = on; }
std::vector<std::string> qmClientModel::videoGroups() { QM_LOCKED; return videoGroups_; }
void qmClientModel::setVideoGroups(const std::vector<std::string>& groups) { QM_LOCKED; videoGroups_ = groups; }
int qmClientModel::configurationIndex() { QM_LOCKED; return configuration_; }
void qmClientModel::setConfigurationIndex(int index) { QM_LOCKED; configuration_ = index; }

std::string qmClientModel::videoGroup() {
    QM_LOCKED;
    if (configuration_ < 0 || configuration_ >= int(videoGroups_.size())) return {};
    return videoGroups_[size_t(configuration_)];
}

std::string qmClientModel::displayHost() { QM_LOCKED; return displayHost_; }
void qmClientModel::setDisplayHost(const std::string& host) { QM_LOCKED; displayHost_ = host; }

std::pair<int64_t, int64_t> qmClientModel::sessionId() { QM_LOCKED; return {sessionIdFirst_, sessionIdSecond_}; }

void qmClientModel::setSessionId(int64_t first, int64_t second) {
    QM_LOCKED;
    if (sessionIdSecond_ != -1) return;
    sessionIdFirst_ = first;
    sessionIdSecond_ = second;
}

std::vector<qmSessionUser> qmClientModel::users() { QM_LOCKED; return users_; }
void qmClientModel::clearUsers() { QM_LOCKED; users_.clear(); }
void qmClientModel::addUser(const std::string& name, const std::string& host, int32_t id) {
    QM_LOCKED;
    users_.push_back({cut(name, 128), cut(host, 128), id});
}

std::string qmClientModel::endReason() {
    QM_LOCKED;
    return endReason_;
}
void qmClientModel::setEndReason(const std::string& reason) {
    QM_LOCKED;
    endReason_ = reason;
}

void qmClientModel::reset() {
    QM_LOCKED;
    pipes_ = 1;
    screens_ = {0};
    spoiling_ = 1;
    sessionName_.clear();
}

void qmClientModel::resetSession() {
    if (lock_.isHeldByCaller()) return;
    QM_LOCKED;
    users_.clear();
    sessionName_.clear();
    sessionIdFirst_ = sessionIdSecond_ = -1;
}
