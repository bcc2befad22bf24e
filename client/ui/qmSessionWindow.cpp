#include "qmSessionWindow.h"

#include "qmMessage.h"

#include <algorithm>

namespace {

// The parameter messages of the server-notice thread carry the control's request as their
// second parameter.
constexpr int64_t kModeratedReport = qmBmSetState;
constexpr int64_t kResynchronise = qmCbSetCurSel;
constexpr int64_t kRebuildUsers = qmLbResetContent;
constexpr int64_t kSelectUser = qmLbSetCurSel;
constexpr uint32_t kSessionEnded = 0x8001;

// The single-user layout: the buttons take the moderated-input row, the window keeps the
// collaborative layout's margin below them.
constexpr int kModeratedRowY = 146;
constexpr int kButtonHeight = 28;
constexpr int kBottomMargin = 418 - (352 + 28);

bool validIndex(const qmComboView& combo, int index) {
    return index >= 0 && index < static_cast<int>(combo.items.size());
}

} // namespace

qmSessionWindow::qmSessionWindow(qmClientModel& model, qmServerLink& server, qmWindowMessages& messages)
    : model_(model), server_(server), messages_(messages) {
    for (int mode = 0; mode < 3; ++mode) spoiling_.items.emplace_back(qmSpoilingText(mode));
}

std::string qmSessionWindow::userLine(const qmSessionUser& user) {
    const std::string& name = user.name;
    const size_t first = name.find_first_not_of(' ');
    std::string line = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
    line.resize(kUserNameColumns, ' ');
    line += ' ';
    line += user.host;
    if (line.size() > kUserLineRoom) line.resize(kUserLineRoom);
    return line;
}

void qmSessionWindow::open(bool joined) {
    sessionName_ = model_.sessionName();
    kind_ = joined ? Kind::Joined : sessionName_.empty() ? Kind::SingleUser : Kind::Master;
    header_ = kind_ == Kind::SingleUser ? "SINGLE-USER SESSION (Active)"
                                        : "COLLABORATIVE SESSION: " + sessionName_ + " (Active)";
    information_ = "Number of Pipes: " + std::to_string(model_.pipes()) + "   Active Screen List: ";
    const std::string host = model_.displayHost();
    bool firstScreen = true;
    for (int32_t screen : model_.screens()) {
        information_ += (firstScreen ? "" : ", ") + host + "." + std::to_string(screen);
        firstScreen = false;
    }

    moderated_ = {};
    moderated_.visible = kind_ != Kind::SingleUser;
    moderated_.enabled = kind_ == Kind::Master;
    moderatedReported_ = false;
    users_.clear();
    userLines_.clear();
    holderId_ = -1;
    resynchronise();
    visible_ = true;

    if (kind_ == Kind::Joined) return;
    // A started session takes over the choices made in the dialog.
    (void)sendCompressor();
    (void)server_.setSpoiling(requestName(), static_cast<uint32_t>(model_.spoiling()));
    (void)server_.setZlib(requestName(), model_.zlib());
}

qmSessionWindow::Layout qmSessionWindow::layout() const {
    if (kind_ != Kind::SingleUser) return Layout{};
    return Layout{kModeratedRowY + kButtonHeight + kBottomMargin, false, kModeratedRowY};
}

const char* qmSessionWindow::requestName() const {
    return kind_ == Kind::SingleUser || sessionName_.empty() ? nullptr : sessionName_.c_str();
}

void qmSessionWindow::fillRatios() {
    ratio_.items.clear();
    const std::vector<qmCompressorGroup> groups = model_.compressorGroups();
    if (validIndex(group_, group_.selection) && group_.selection < static_cast<int>(groups.size()))
        for (const qmCompressorEntry& e : groups[static_cast<size_t>(group_.selection)].entries)
            ratio_.items.push_back(e.label);
}

void qmSessionWindow::resynchronise() {
    group_.items.clear();
    for (const qmCompressorGroup& g : model_.compressorGroups()) group_.items.push_back(g.name);
    const int g = model_.selectedGroup();
    group_.selection = validIndex(group_, g) ? g : (group_.items.empty() ? -1 : 0);
    fillRatios();
    const int r = model_.selectedRatio();
    ratio_.selection = validIndex(ratio_, r) ? r : (ratio_.items.empty() ? -1 : 0);
    spoiling_.selection = std::clamp(model_.spoiling(), 0, 2);
    zlib_.checked = model_.zlib();
    stopText_ = kind_ == Kind::Joined ? "Leave session" : "Stop session";
    if (kind_ == Kind::Master) holderId_ = -1;
    radiosEnabled_ = kind_ == Kind::Master;
    updateEnabling();
}

int qmSessionWindow::lineOfUser(int64_t userId) const {
    for (size_t i = 0; i < users_.size(); ++i)
        if (users_[i].id == userId) return static_cast<int>(i);
    return -1;
}

int qmSessionWindow::ownLine() const { return lineOfUser(model_.sessionId().second); }

bool qmSessionWindow::controlsEnabled() const {
    // A single-user session's only user always holds the input.
    if (kind_ == Kind::SingleUser) return true;
    const int holder = this->holder();
    return holder >= 0 && holder == ownLine();
}

void qmSessionWindow::updateEnabling() {
    const bool on = controlsEnabled();
    group_.enabled = ratio_.enabled = spoiling_.enabled = zlib_.enabled = on;
}

void qmSessionWindow::rebuildUsers() {
    // The holder's mark follows the user to the line the new list gives it.
    users_ = model_.users();
    userLines_.clear();
    for (const qmSessionUser& u : users_) userLines_.push_back(userLine(u));
    updateEnabling();
}

qmErrorCode qmSessionWindow::sendCompressor() {
    const std::vector<qmCompressorGroup> groups = model_.compressorGroups();
    const int g = model_.selectedGroup(), r = model_.selectedRatio();
    std::string type = "None";
    if (g >= 0 && g < static_cast<int>(groups.size()) && r >= 0 &&
        r < static_cast<int>(groups[static_cast<size_t>(g)].entries.size()))
        type = groups[static_cast<size_t>(g)].entries[static_cast<size_t>(r)].typeName;
    return server_.setCompressor(requestName(), type.c_str());
}

void qmSessionWindow::restoreCompressor(int group, int ratio) {
    if (group < 0) {
        model_.clearCompressorSelection();
    } else {
        model_.setGroup(group);
        if (ratio >= 0) model_.setRatio(ratio);
    }
    group_.selection = validIndex(group_, group) ? group : (group_.items.empty() ? -1 : 0);
    fillRatios();
    ratio_.selection = validIndex(ratio_, ratio) ? ratio : (ratio_.items.empty() ? -1 : 0);
}

void qmSessionWindow::chooseRatio(int index) {
    const int oldRatio = model_.selectedRatio();
    if (!model_.setRatio(index)) {
        qmMessage(qmWarning, "Problem in compressors list,choosing: %d", index);
        restoreCompressor(model_.selectedGroup(), oldRatio);
        return;
    }
    ratio_.selection = index;
    if (sendCompressor() != NoError) {
        qmMessage(qmWarning, "Compression change failure.");
        restoreCompressor(model_.selectedGroup(), oldRatio);
    }
}

void qmSessionWindow::chooseGroup(int index) {
    const int oldGroup = model_.selectedGroup(), oldRatio = model_.selectedRatio();
    if (index == oldGroup) return;
    if (!model_.setGroup(index)) {
        qmMessage(qmWarning, "Problem in compressors list,choosing group: %d", index);
        qmMessage(qmWarning, "Compression change failure.");
        restoreCompressor(oldGroup, oldRatio);
        return;
    }
    model_.setRatio(0);
    group_.selection = index;
    fillRatios();
    ratio_.selection = validIndex(ratio_, model_.selectedRatio()) ? model_.selectedRatio() : -1;
    if (sendCompressor() != NoError) {
        qmMessage(qmWarning, "Compression change failure.");
        restoreCompressor(oldGroup, oldRatio);
    }
}

void qmSessionWindow::chooseSpoiling(int index) {
    if (!validIndex(spoiling_, index)) return;
    if (server_.setSpoiling(requestName(), static_cast<uint32_t>(index)) != NoError) {
        qmMessage(qmWarning, "Failure: Set spoiling mode for client, (session %s).", sessionName_.c_str());
        spoiling_.selection = std::clamp(model_.spoiling(), 0, 2);
        return;
    }
    model_.setSpoiling(index);
    spoiling_.selection = index;
}

void qmSessionWindow::setZlibBox(bool ticked) {
    if (server_.setZlib(requestName(), ticked) != NoError) {
        zlib_.checked = model_.zlib();
        return;
    }
    model_.setZlib(ticked);
    zlib_.checked = ticked;
}

void qmSessionWindow::setModeratedBox(bool ticked) {
    // A joiner only sees the master's choice.
    if (kind_ == Kind::Joined || !moderated_.enabled) return;
    if (server_.setModeratedInput(requestName(), ticked) != NoError) return;
    moderated_.checked = ticked;
}

void qmSessionWindow::clickUser(int line) {
    if (kind_ != Kind::Master || line < 0 || line >= static_cast<int>(users_.size())) return;
    const int own = ownLine();
    if (line == holder() || own < 0 || own != holder()) return;
    if (server_.giveInputControl(requestName(), users_[static_cast<size_t>(line)].id) != NoError) return;
    holderId_ = users_[static_cast<size_t>(line)].id;
    updateEnabling();
}

void qmSessionWindow::redraw() { (void)server_.redraw(requestName()); }

void qmSessionWindow::stop() {
    visible_ = false;
    messages_.toMain(qmMainAction::StopClicked, kStop, true);
}

int64_t qmSessionWindow::handleMessage(uint32_t first, int64_t second) {
    if (first == kSessionEnded) {
        users_.clear();
        userLines_.clear();
        holderId_ = -1;
        visible_ = false;
        return 0;
    }
    const uint32_t high = qmParamHigh(first);
    switch (qmParamLow(first)) {
    case kModerated:
        if (second != kModeratedReport) break;
        moderatedReported_ = high != 0;
        // The box shows the server's state; a joiner's box stays disabled.
        moderated_.checked = moderatedReported_;
        break;
    case kZlib: zlib_.checked = high != 0; break;
    case kRatio:
    case kSpoiling:
    case kGroup:
        if (second == kResynchronise) resynchronise();
        break;
    case kUserList:
        if (second == kRebuildUsers) rebuildUsers();
        else if (second == kSelectUser && !(moderatedReported_ && kind_ == Kind::Joined)) {
            holderId_ = high;
            updateEnabling();
        }
        break;
    default: break;
    }
    return 0;
}
