#include "qmAuthDialog.h"

#include "qmClientServerConnection.h"
#include "qmMessage.h"
#include "qmMessageBox.h"
#include "qmServerSlot.h"

namespace {

// A module that keeps answering "more input" without ever naming a field would make the fetch
// loop endless; after this many empty rounds the login counts as failed.
constexpr int kMaxEmptyRounds = 8;
constexpr int kFirstEditId = 100;

} // namespace

qmAuthDialog::qmAuthDialog(qmWindow* mainWindow, int attempt)
    : qmWindow(mainWindow, "qmAuthWindow", 380, 72, 0, 0, 0, "Quarvel Authentication Window", qmWindowBackground, 3),
      main_(mainWindow), attempt_(attempt) {}

qmAuthDialog::~qmAuthDialog() {
    // Controls go before the window that holds them.
    okButton_.reset();
    cancelButton_.reset();
    edits_.clear();
    labels_.clear();
}

qmErrorCode qmAuthDialog::authenticate(const qmAuthFieldList* fields) {
    qmLockGuard guard(qmSessionManagerLock());
    qmClientServerConnection* c = qmServerConnection();
    if (!c) return ConnectionClosed;
    return c->login(fields);
}

bool qmAuthDialog::prepare() {
    int emptyRounds = 0;
    while (result_ != qmAuthSuccess && result_ != qmAuthFailure && result_ != qmAuthNoUser) {
        std::optional<qmAuthFieldList> fields;
        {
            qmLockGuard guard(qmSessionManagerLock());
            if (qmClientServerConnection* c = qmServerConnection()) fields = c->authFields();
            else {
                qmMessage(qmWarning, "Quarvel is not started !\r\nCannot login.");
                qmMessageBox("Quarvel is not started !\r\nCannot login.", "Quarvel error", qmMbIconWarning);
                result_ = qmAuthFailure;
                return false;
            }
        }
        if (fields && !fields->empty()) {
            fields_ = std::move(*fields);
            break;
        }
        if (++emptyRounds > kMaxEmptyRounds) {
            result_ = qmAuthFailure;
            return false;
        }
        qmAuthFieldList none;
        result_ = qmAuthResultOf(authenticate(&none));
    }
    if (result_ != qmAuthMore) return false;
    build();
    return true;
}

void qmAuthDialog::build() {
    std::vector<int> widths;
    for (const qmAuthField& f : fields_) {
        int w = 0, h = 0;
        qmGuiMeasureText(f.label, w, h);
        widths.push_back(w);
    }
    const qmAuthLayout layout = qmLayoutAuthWindow(widths);
    resize(layout.width, layout.height);
    // Placed again for its real size, as an owned window of placement 3.
    int sw = 0, sh = 0, x = 0, y = 0;
    qmGuiScreenSize(sw, sh);
    qmPlaceWindow(3, layout.width, layout.height, 0, 0, sw, sh, true, x, y);
    move(x, y);
    // The focus goes to the first edit.
    create(fields_.empty() ? qmIdAuthOk : kFirstEditId);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const auto& row = layout.rows[i];
        labels_.push_back(std::make_unique<qmLabel>(this, row.labelX, row.labelY, fields_[i].label.c_str()));
        labels_.back()->create();
        const std::string value = fields_[i].value.value_or("");
        edits_.push_back(std::make_unique<qmEdit>(this, kFirstEditId + int(i), row.editX, row.editY, row.editWidth,
                                                  row.editHeight, value.c_str(), fields_[i].flag));
        edits_.back()->create();
    }
    okButton_ = std::make_unique<qmButton>(this, qmIdAuthOk, layout.okX, layout.buttonsY, layout.buttonWidth,
                                           layout.buttonHeight, "Ok");
    okButton_->create(qmButtonKind::Push);
    cancelButton_ = std::make_unique<qmButton>(this, qmIdAuthCancel, layout.cancelX, layout.buttonsY,
                                               layout.buttonWidth, layout.buttonHeight, "Cancel");
    cancelButton_->create(qmButtonKind::Push);
}

size_t qmAuthDialog::authenticateWith(const std::vector<std::string>& values, size_t first) {
    size_t used = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (first + i < values.size()) {
            fields_[i].value = values[first + i];
            ++used;
        }
    }
    result_ = qmAuthResultOf(authenticate(&fields_));
    return used;
}

std::string qmAuthDialog::userName() const {
    for (const qmAuthField& f : fields_)
        if (!f.flag) return f.value.value_or("");
    return {};
}

void qmAuthDialog::show() {
    // Secrets are typed again every time the window shows.
    for (auto& e : edits_)
        if (e->secret()) e->clear();
    qmWindow::show();
}

void qmAuthDialog::ok() {
    for (size_t i = 0; i < edits_.size() && i < fields_.size(); ++i) fields_[i].value = edits_[i]->getLine(81);
    result_ = qmAuthResultOf(authenticate(&fields_));
    finish();
}

void qmAuthDialog::cancel() {
    result_ = qmAuthCancelled;
    finish();
}

void qmAuthDialog::finish() {
    hide();
    const qmMainMessage& m = qmMainMessageOf(qmMainAction::AuthResult);
    qmPostMessage(main_->handle(), m.message,
                  qmMainFirstParameter(m.action, qmAuthMessageCode(result_)), m.second);
}

void qmAuthDialog::onCommand(int identifier, qmWindow*) {
    if (identifier == qmIdAuthOk) ok();
    else if (identifier == qmIdAuthCancel) cancel();
}

void qmAuthDialog::onEnter(qmWindow* control) {
    if (control && control->identifier() == qmIdAuthCancel) cancel();
    else ok();
}

void qmAuthDialog::onClose() { cancel(); }
