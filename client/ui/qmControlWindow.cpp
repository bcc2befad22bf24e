#include "qmControlWindow.h"

namespace {

constexpr int kComboHeight = 24;
constexpr int kListX = 10, kListY = 170, kListWidth = 460, kListHeight = 176;
constexpr int kRadioX = 14, kRadioSize = 12;
// Room on the left of every list line for its radio button.
constexpr const char* kRadioRoom = "    ";

} // namespace

qmControlWindow::qmControlWindow(qmWindow* mainWindow, qmClientModel& model, qmServerLink& server,
                                 qmWindowMessages& messages)
    : qmWindow(mainWindow, "qmSessionWindow", qmSessionWindow::kWidth, qmSessionWindow::kHeight, 0, 0, 0,
               "Quarvel Session Control", qmWindowBackground, 3),
      rules_(model, server, messages) {}

qmControlWindow::~qmControlWindow() = default;

qmWindowHandle qmControlWindow::create(int focusIdentifier) {
    const qmWindowHandle handle = qmWindow::create(focusIdentifier);
    if (!handle || header_) return handle;

    header_ = std::make_unique<qmLabel>(this, 10, 8, "");
    header_->create();
    information_ = std::make_unique<qmLabel>(this, 10, 30, "");
    information_->create();
    compressionLabel_ = std::make_unique<qmLabel>(this, 24, 60, "Compression:");
    compressionLabel_->create();
    group_ = std::make_unique<qmComboBox>(this, qmSessionWindow::kGroup, 120, 56, 160, kComboHeight);
    group_->create();
    ratio_ = std::make_unique<qmComboBox>(this, qmSessionWindow::kRatio, 282, 56, 180, kComboHeight);
    ratio_->create();
    zlib_ = std::make_unique<qmButton>(this, qmSessionWindow::kZlib, 120, 87, 140, 22, "ZLib Enabled");
    zlib_->create(qmButtonKind::CheckBox);
    spoilingLabel_ = std::make_unique<qmLabel>(this, 10, 120, "Frame Spoiling:");
    spoilingLabel_->create();
    spoiling_ = std::make_unique<qmComboBox>(this, qmSessionWindow::kSpoiling, 120, 116, 108, kComboHeight);
    spoiling_->create();
    moderated_ = std::make_unique<qmButton>(this, qmSessionWindow::kModerated, 10, 146, 220, 12, "Moderated input control");
    moderated_->create(qmButtonKind::CheckBox);
    users_ = std::make_unique<qmListBox>(this, qmSessionWindow::kUserList, kListX, kListY, kListWidth, kListHeight);
    users_->create();
    users_->setFixedPitch(true);
    users_->setTitle("Session user list");
    for (int i = 0; i < kRadioButtons; ++i) {
        radios_.push_back(std::make_unique<qmButton>(this, qmSessionWindow::kUserList, kRadioX, kListY, kRadioSize,
                                                     kRadioSize, ""));
        radios_.back()->create(qmButtonKind::Radio);
        radios_.back()->setVisible(false);
    }
    redraw_ = std::make_unique<qmButton>(this, qmSessionWindow::kRedraw, 10, 352, 120, 28, "Redraw windows");
    redraw_->create(qmButtonKind::Push);
    stop_ = std::make_unique<qmButton>(this, qmSessionWindow::kStop, 338, 352, 120, 28, "Stop session");
    stop_->create(qmButtonKind::Push);
    return handle;
}

void qmControlWindow::placeRadios() {
    const std::vector<std::string>& lines = rules_.userLines();
    qmGuiControl* list = users_->nativeControl();
    const int lineHeight = list ? list->lineHeight() : kRadioSize;
    for (int i = 0; i < kRadioButtons; ++i) {
        qmButton& radio = *radios_[size_t(i)];
        const bool shown = i < int(lines.size()) && users_->isVisible() && list;
        const int top = shown ? users_->lineTop(i) : 0;
        // Only lines the list shows whole get a button.
        if (!shown || top < kListY || top + lineHeight > kListY + kListHeight) {
            radio.setVisible(false);
            continue;
        }
        radio.setGeometry(kRadioX, top + (lineHeight - kRadioSize) / 2, kRadioSize, kRadioSize);
        radio.setChecked(i == rules_.holder());
        radio.enable(rules_.radiosEnabled());
        radio.setVisible(true);
    }
}

void qmControlWindow::sync() {
    if (!header_) return;
    header_->setText(rules_.header().c_str());
    information_->setText(rules_.informationLine().c_str());
    qmShowCombo(*group_, rules_.group());
    qmShowCombo(*ratio_, rules_.ratio());
    qmShowCombo(*spoiling_, rules_.spoiling());
    qmShowCheck(*zlib_, rules_.zlib());
    qmShowCheck(*moderated_, rules_.moderated());
    stop_->setText(rules_.stopText().c_str());
    redraw_->enable(true);
    stop_->enable(true);

    const qmSessionWindow::Layout layout = rules_.layout();
    users_->setVisible(layout.userListVisible);
    redraw_->setGeometry(10, layout.buttonsY, 120, 28);
    stop_->setGeometry(338, layout.buttonsY, 120, 28);
    resize(qmSessionWindow::kWidth, layout.height);

    if (shownLines_ != rules_.userLines()) {
        shownLines_ = rules_.userLines();
        // The lines stay in the model's order: a line's index is its user's.
        users_->clear();
        if (qmGuiControl* list = users_->nativeControl())
            for (const std::string& line : shownLines_) list->insertItem(-1, kRadioRoom + line);
    }
    users_->select(rules_.holder());
    placeRadios();
}

void qmControlWindow::open(bool joined) {
    rules_.open(joined);
    shownLines_.clear();
    sync();
    show();
}

void qmControlWindow::hide() {
    qmWindow::hide();
    if (qmWindow* main = parent()) {
        main->enable(true);
        main->activate();
    }
}

intptr_t qmControlWindow::handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) {
    if (message != qmMsgApp) return 0;
    const bool wasVisible = rules_.visible();
    rules_.handleMessage(wParam, lParam);
    sync();
    if (wasVisible && !rules_.visible()) hide();
    return 0;
}

void qmControlWindow::onCommand(int identifier, qmWindow* control) {
    switch (identifier) {
    case qmSessionWindow::kGroup: rules_.chooseGroup(group_->selection()); break;
    case qmSessionWindow::kRatio: rules_.chooseRatio(ratio_->selection()); break;
    case qmSessionWindow::kSpoiling: rules_.chooseSpoiling(spoiling_->selection()); break;
    case qmSessionWindow::kZlib: rules_.setZlibBox(zlib_->isChecked()); break;
    case qmSessionWindow::kModerated: rules_.setModeratedBox(moderated_->isChecked()); break;
    case qmSessionWindow::kRedraw: rules_.redraw(); break;
    case qmSessionWindow::kStop:
        hide();
        rules_.stop();
        return;
    case qmSessionWindow::kUserList:
        if (control == users_.get()) rules_.clickUser(users_->selection());
        for (size_t i = 0; i < radios_.size(); ++i)
            if (radios_[i].get() == control) rules_.clickUser(int(i));
        break;
    default: break;
    }
    sync();
}

void qmControlWindow::onEnter(qmWindow* control) {
    // Enter acts on the focused control.
    if (!control) return;
    if (control == redraw_.get() || control == stop_.get()) {
        onCommand(control->identifier(), control);
    } else if (control == zlib_.get() || control == moderated_.get()) {
        auto* box = static_cast<qmButton*>(control);
        box->setChecked(!box->isChecked());
        onCommand(box->identifier(), box);
    }
}

void qmControlWindow::onClose() {
    // The window has no close item of its own: a session ends with Stop or Leave.
}
