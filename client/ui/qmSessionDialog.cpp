#include "qmSessionDialog.h"

#include <algorithm>

namespace {

constexpr const char* kBlanks = " \t\r\n";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool validIndex(const qmComboView& combo, int index) {
    return index >= 0 && index < static_cast<int>(combo.items.size());
}

} // namespace

qmSessionDialog::qmSessionDialog(qmClientModel& model, qmWindowMessages& messages, qmNoticeBoxes& boxes,
                                 FactsSource facts, InterfaceSource interfaces)
    : model_(model), messages_(messages), boxes_(boxes), facts_(std::move(facts)),
      interfaceSource_(interfaces ? std::move(interfaces) : InterfaceSource(qmInterfaceList)) {
    for (int mode = 0; mode < 3; ++mode) spoiling_.items.emplace_back(qmSpoilingText(mode));
    sessionType_.items = {"Single", "Collaboration"};
}

void qmSessionDialog::open(Mode mode, const std::string& hostText) {
    mode_ = mode;
    const qmServerFacts facts = facts_ ? facts_() : qmServerFacts{};
    if (mode == Mode::Start) {
        if (sessionNameText_.empty() && facts.connected) sessionNameText_ = facts.userName + "@" + hostText;
        operationLabel_ = "Operation: Starting a session";
    } else {
        operationLabel_ = "Operation: Joining a session";
        sessionNameText_.clear();
    }
    fill();
    visible_ = true;
}

std::string qmSessionDialog::paintedOperation() const {
    const int state = model_.state();
    return state == qmStateJoinRequested || state == qmStateWaitingForMaster ? "Operation:  Joining a session..." : "Operation:  Starting session...";
}

int qmSessionDialog::pipesOf(int index) const {
    if (!validIndex(configuration_, index)) return -1;
    return index < namedCount() ? 0 : index - namedCount() + 1;
}

void qmSessionDialog::fill() {
    const qmServerFacts facts = facts_ ? facts_() : qmServerFacts{};

    // Configurations: the named ones, then the pipe counts the user may ask for.
    const int previous = configuration_.selection;
    namedConfigurations_ = model_.videoGroups();
    configuration_.items = namedConfigurations_;
    const int counts = static_cast<int>(std::min<uint32_t>(facts.pipes, kMaxPipeEntries));
    for (int i = 0; i < counts; ++i) configuration_.items.emplace_back(qmPipeCountText(i + 1));
    configuration_.selection = validIndex(configuration_, previous) ? previous : -1;

    // Interfaces that can carry a session: up and not the loop-back.
    interfaces_.items.clear();
    interfaceAddresses_.clear();
    for (const qmInterfaceInfo& i : interfaceSource_()) {
        if (!i.up || i.loopback) continue;
        interfaceAddresses_.push_back(i.addressNet);
        interfaces_.items.push_back(qmFormatIPv4(i.addressNet));
    }
    interfaces_.selection = -1;

    group_.items.clear();
    for (const qmCompressorGroup& g : model_.compressorGroups()) group_.items.push_back(g.name);
    // A session's report can leave the model without a choice (a stream without compression):
    // the dialog still offers a valid one, the user's last or else the first, so that Ok never
    // sends an empty choice.
    if (model_.selectedTypeName().empty() &&
        !(lastGroup_ >= 0 && model_.setGroup(lastGroup_) && model_.setRatio(lastRatio_)))
        model_.resetCompressorSelection();
    group_.selection = model_.selectedGroup();
    fillRatios();

    // The model's mode is what the session will use, so that is what the list shows.
    spoiling_.selection = std::clamp(model_.spoiling(), 0, 2);

    if (facts.collaboration) {
        if (facts.connectionSerial != seenConnection_ || sessionType_.selection < 0) sessionType_.selection = 1;
        seenConnection_ = facts.connectionSerial;
        sessionType_.enabled = true;
    } else {
        sessionType_.selection = 0;
        sessionType_.enabled = false;
    }
    sessionNameEnabled_ = sessionType_.selection > 0;

    zlib_.checked = model_.zlib();

    // The model's pipes choose the entry, capped at what the server allows.
    const int pipes = model_.pipes();
    if (pipes < 1) {
        const int named = model_.configurationIndex();
        if (named >= 0 && named < namedCount()) configuration_.selection = named;
    } else if (counts > 0) {
        configuration_.selection = namedCount() + std::min(pipes, counts) - 1;
    }
    applyConfiguration(configuration_.selection);
}

void qmSessionDialog::fillRatios() {
    ratio_.items.clear();
    const std::vector<qmCompressorGroup> groups = model_.compressorGroups();
    const int g = model_.selectedGroup();
    if (g >= 0 && g < static_cast<int>(groups.size()))
        for (const qmCompressorEntry& e : groups[static_cast<size_t>(g)].entries) ratio_.items.push_back(e.label);
    ratio_.selection = model_.selectedRatio();
    if (!validIndex(ratio_, ratio_.selection)) ratio_.selection = -1;
}

void qmSessionDialog::applyConfiguration(int index) {
    configuration_.selection = validIndex(configuration_, index) ? index : -1;
    const int pipes = pipesOf(configuration_.selection);
    const bool named = pipes == 0;
    desktopSharing_.checked = named;
    desktopSharing_.enabled = pipes > 0;
    for (int i = 0; i < kScreenBoxes; ++i) {
        screens_[static_cast<size_t>(i)].enabled = i < pipes;
        screens_[static_cast<size_t>(i)].checked = i < pipes;
    }
    if (pipes < 0) return;
    model_.setPipes(pipes);
    model_.setConfigurationIndex(named ? configuration_.selection : -1);
    // The box and the model's flag never disagree.
    model_.setDesktopSharing(named);
}

uint32_t qmSessionDialog::chosenInterface() const {
    const int i = interfaces_.selection;
    return i >= 0 && i < static_cast<int>(interfaceAddresses_.size()) ? interfaceAddresses_[static_cast<size_t>(i)] : 0;
}

void qmSessionDialog::chooseConfiguration(int index) {
    if (validIndex(configuration_, index)) applyConfiguration(index);
}

void qmSessionDialog::chooseInterface(int index) {
    if (validIndex(interfaces_, index)) interfaces_.selection = index;
}

void qmSessionDialog::chooseGroup(int index) {
    if (model_.setGroup(index)) model_.setRatio(0);
    group_.selection = model_.selectedGroup();
    fillRatios();
    lastGroup_ = model_.selectedGroup();
    lastRatio_ = model_.selectedRatio();
}

void qmSessionDialog::chooseRatio(int index) {
    model_.setRatio(index);
    ratio_.selection = model_.selectedRatio();
    lastRatio_ = model_.selectedRatio();
}

void qmSessionDialog::chooseSpoiling(int index) {
    if (!validIndex(spoiling_, index)) return;
    spoiling_.selection = index;
    model_.setSpoiling(index);
}

void qmSessionDialog::chooseSessionType(int index) {
    if (!validIndex(sessionType_, index) || !sessionType_.enabled) return;
    sessionType_.selection = index;
    sessionNameEnabled_ = index > 0;
    model_.setSessionName("");
}

void qmSessionDialog::setDesktopSharingBox(bool ticked) {
    if (!desktopSharing_.enabled) return;
    desktopSharing_.checked = ticked;
    model_.setDesktopSharing(ticked);
}

void qmSessionDialog::setZlibBox(bool ticked) {
    zlib_.checked = ticked;
    model_.setZlib(ticked);
}

void qmSessionDialog::setScreenBox(int i, bool ticked) {
    if (i < 0 || i >= kScreenBoxes || !screens_[static_cast<size_t>(i)].enabled) return;
    screens_[static_cast<size_t>(i)].checked = ticked;
}

bool qmSessionDialog::ok() {
    const int index = configuration_.selection;
    const int pipes = pipesOf(index);
    if (pipes >= 0) {
        model_.setPipes(pipes);
        model_.setConfigurationIndex(pipes == 0 ? index : -1);
    }
    std::vector<int32_t> screens;
    for (int i = 0; i < std::min(pipes, kScreenBoxes); ++i)
        if (screens_[static_cast<size_t>(i)].checked) screens.push_back(i);
    model_.setScreens(screens);

    if (sessionType_.selection > 0) {
        const std::string name = trimmed(sessionNameText_.substr(0, kSessionNameRoom));
        if (name.empty()) {
            boxes_.notice("Invalid session name", qmMbIconWarning);
            return false;
        }
        if (name.find_first_of(kBlanks) != std::string::npos) {
            boxes_.notice("Session name cannot include white space", qmMbIconWarning);
            return false;
        }
        model_.setSessionName(name);
    } else {
        // A single-user session has no name, whatever an earlier choice left in the model.
        model_.setSessionName("");
    }
    close(kOk);
    return true;
}

void qmSessionDialog::cancel() { close(kCancel); }

void qmSessionDialog::close(int result) {
    messages_.toMain(qmMainAction::DialogClosed, static_cast<uint32_t>(result), true);
    visible_ = false;
}

int64_t qmSessionDialog::handleMessage(uint32_t first, int64_t second) {
    if (second == 1) {
        fill();
        return 0;
    }
    switch (qmParamLow(first)) {
    case kQueryRatio: return ratio_.selection;
    case kQueryGroup: return group_.selection;
    case kQuerySpoiling: return spoiling_.selection;
    case kQueryZlib: return zlib_.checked ? 1 : 0;
    default: return 0;
    }
}
