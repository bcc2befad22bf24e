#include "qmNewSessionDialog.h"

namespace {

constexpr int kControlX = 130;
constexpr int kComboHeight = 24;
constexpr int kBox = 12;
constexpr size_t kNameBuffer = 260;

struct LabelPlace {
    int y, x;
    const char* text;
};
// The fixed labels of the rows, (y, x) as the rows give them.
constexpr LabelPlace kLabels[] = {
    {34, 12, "Desktop Sharing:"}, {64, 30, "Configuration:"}, {97, 20, "Active Screens:"},
    {125, 4, "Network Interface:"}, {154, 30, "Compression:"},  {187, 30, "ZLib Enabled:"},
    {213, 64, "Spoiling:"},        {242, 32, "Session type:"},  {269, 24, "Session name:"},
};

} // namespace

qmNewSessionDialog::qmNewSessionDialog(qmWindow* mainWindow, qmClientModel& model, qmWindowMessages& messages,
                                       qmNoticeBoxes& boxes, qmSessionDialog::FactsSource facts)
    : qmWindow(mainWindow, "qmStartWindow", kWidth, kHeight, 0, 0, 0, "Quarvel", qmWindowBackground, 3),
      rules_(model, messages, boxes, std::move(facts)) {}

qmNewSessionDialog::~qmNewSessionDialog() = default;

qmWindowHandle qmNewSessionDialog::create(int focusIdentifier) {
    const qmWindowHandle handle = qmWindow::create(focusIdentifier);
    if (!handle || operation_) return handle;

    operation_ = std::make_unique<qmLabel>(this, 54, 8, "Operation:");
    operation_->create();
    for (const LabelPlace& l : kLabels) {
        labels_.push_back(std::make_unique<qmLabel>(this, l.x, l.y, l.text));
        labels_.back()->create();
    }

    desktopSharing_ = std::make_unique<qmButton>(this, qmSessionDialog::kDesktopSharing, kControlX, 36, kBox, kBox, "");
    desktopSharing_->create(qmButtonKind::CheckBox);
    configuration_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kConfiguration, kControlX, 60, 98, kComboHeight);
    configuration_->create();
    for (int i = 0; i < qmSessionDialog::kScreenBoxes; ++i) {
        const std::string number = std::to_string(i) + ":";
        labels_.push_back(std::make_unique<qmLabel>(this, 130 + 32 * i, 97, number.c_str()));
        labels_.back()->create();
        screens_[size_t(i)] = std::make_unique<qmButton>(this, qmSessionDialog::kScreens, 146 + 32 * i, 97, kBox, kBox, "");
        screens_[size_t(i)]->create(qmButtonKind::CheckBox);
    }
    interface_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kInterface, kControlX, 123, 180, kComboHeight);
    interface_->create();
    group_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kGroup, kControlX, 156, 160, kComboHeight);
    group_->create();
    ratio_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kRatio, 292, 156, 176, kComboHeight);
    ratio_->create();
    zlib_ = std::make_unique<qmButton>(this, qmSessionDialog::kZlib, kControlX, 189, kBox, kBox, "");
    zlib_->create(qmButtonKind::CheckBox);
    spoiling_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kSpoiling, kControlX, 213, 120, kComboHeight);
    spoiling_->create();
    sessionType_ = std::make_unique<qmComboBox>(this, qmSessionDialog::kSessionType, kControlX, 242, 120, kComboHeight);
    sessionType_->create();
    sessionName_ = std::make_unique<qmEdit>(this, qmSessionDialog::kSessionName, 128, 268, 180, 24, "");
    sessionName_->create();
    ok_ = std::make_unique<qmButton>(this, qmSessionDialog::kOk, 172, 295, 68, 20, "&Ok");
    ok_->create(qmButtonKind::Push);
    cancel_ = std::make_unique<qmButton>(this, qmSessionDialog::kCancel, 244, 295, 68, 20, "&Cancel");
    cancel_->create(qmButtonKind::Push);
    sync();
    return handle;
}

void qmNewSessionDialog::sync() {
    if (!operation_) return;
    operation_->setText(rules_.paintedOperation().c_str());
    qmShowCheck(*desktopSharing_, rules_.desktopSharing());
    qmShowCombo(*configuration_, rules_.configuration());
    for (int i = 0; i < qmSessionDialog::kScreenBoxes; ++i) qmShowCheck(*screens_[size_t(i)], rules_.screen(i));
    qmShowCombo(*interface_, rules_.interfaces());
    qmShowCombo(*group_, rules_.group());
    qmShowCombo(*ratio_, rules_.ratio());
    qmShowCheck(*zlib_, rules_.zlib());
    qmShowCombo(*spoiling_, rules_.spoiling());
    qmShowCombo(*sessionType_, rules_.sessionType());
    if (sessionName_->text() != rules_.sessionNameText()) {
        if (rules_.sessionNameText().empty()) sessionName_->clear();
        else sessionName_->setText(rules_.sessionNameText().c_str());
    }
    sessionName_->enable(rules_.sessionNameEnabled());
}

void qmNewSessionDialog::open(qmSessionDialog::Mode mode, const std::string& hostText) {
    rules_.open(mode, hostText);
    sync();
    showModal();
}

void qmNewSessionDialog::clearSessionName() {
    rules_.clearSessionName();
    sync();
}

intptr_t qmNewSessionDialog::handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) {
    if (message != qmMsgApp) return 0;
    const int64_t answer = rules_.handleMessage(wParam, lParam);
    sync();
    return static_cast<intptr_t>(answer);
}

void qmNewSessionDialog::finish(bool ok) {
    if (ok) {
        rules_.editSessionName(sessionName_->getLine(kNameBuffer));
        if (!rules_.ok()) return;
    } else {
        rules_.cancel();
    }
    hide();
}

void qmNewSessionDialog::onCommand(int identifier, qmWindow* control) {
    switch (identifier) {
    case qmSessionDialog::kOk: finish(true); return;
    case qmSessionDialog::kCancel: finish(false); return;
    case qmSessionDialog::kDesktopSharing: rules_.setDesktopSharingBox(desktopSharing_->isChecked()); break;
    case qmSessionDialog::kZlib: rules_.setZlibBox(zlib_->isChecked()); break;
    case qmSessionDialog::kScreens:
        for (int i = 0; i < qmSessionDialog::kScreenBoxes; ++i)
            if (screens_[size_t(i)].get() == control) rules_.setScreenBox(i, screens_[size_t(i)]->isChecked());
        break;
    case qmSessionDialog::kConfiguration: rules_.chooseConfiguration(configuration_->selection()); break;
    case qmSessionDialog::kInterface: rules_.chooseInterface(interface_->selection()); break;
    case qmSessionDialog::kGroup: rules_.chooseGroup(group_->selection()); break;
    case qmSessionDialog::kRatio: rules_.chooseRatio(ratio_->selection()); break;
    case qmSessionDialog::kSpoiling: rules_.chooseSpoiling(spoiling_->selection()); break;
    case qmSessionDialog::kSessionType: rules_.chooseSessionType(sessionType_->selection()); break;
    case qmSessionDialog::kSessionName: rules_.editSessionName(sessionName_->getLine(kNameBuffer)); break;
    default: break;
    }
    sync();
}

void qmNewSessionDialog::onEnter(qmWindow* control) {
    // Enter clicks the focused control.
    if (control == ok_.get()) finish(true);
    else if (control == cancel_.get()) finish(false);
    else if (auto* box = dynamic_cast<qmButton*>(control)) {
        box->setChecked(!box->isChecked());
        onCommand(box->identifier(), box);
    }
}

void qmNewSessionDialog::onClose() { finish(false); }
