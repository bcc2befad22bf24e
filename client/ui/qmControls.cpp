#include "qmControls.h"

// ---- qmControl ----

qmControl::qmControl(qmWindow* owner, const char* className, int identifier, int x, int y,
                     int width, int height, const char* text)
    : qmWindow(nullptr, className, width, height, x, y, identifier, text, qmWindowBackground, 0),
      initialText_(text ? text : "") {
    owner_ = owner;
}

qmControl::~qmControl() {
    if (owner_) {
        auto& kids = owner_->children_;
        kids.erase(std::remove(kids.begin(), kids.end(), this), kids.end());
        std::replace(owner_->nativeOwners_.begin(), owner_->nativeOwners_.end(),
                     static_cast<qmWindow*>(this), static_cast<qmWindow*>(nullptr));
        if (control_) control_->setVisible(false);
    }
}

bool qmControl::createNative(qmGuiControlKind kind) {
    if (control_ || !owner_) return control_ != nullptr;
    control_ = owner_->addNativeControl(this, kind, x(), y(), width(), height(), initialText_);
    if (!control_) return false;
    handle_ = qmRegisterWindow(this, className().c_str(), false);
    qmSetRegisteredVisible(handle_, true);
    return true;
}

void qmControl::clickOwner() {
    if (!owner_) return;
    const qmWindowHandle owner = owner_->handle();
    const int id = identifier();
    qmGuiPost([owner, id] {
        if (qmWindow* w = qmWindowFromHandle(owner))
            if (qmWindow* c = w->child(id)) w->onCommand(id, c);
    });
}

qmWindowHandle qmControl::create(int) {
    return createNative(qmGuiControlKind::PushButton) ? handle_ : 0;
}

void qmControl::enable(bool on) {
    if (control_) control_->enable(on);
}
void qmControl::hide() {
    setVisible(false);
}
void qmControl::show() {
    setVisible(true);
}
void qmControl::setVisible(bool on) {
    if (control_) control_->setVisible(on);
    qmSetRegisteredVisible(handle_, on);
}
void qmControl::setText(const char* text) {
    initialText_ = text ? text : "";
    if (control_) control_->setText(initialText_);
}
std::string qmControl::text() const {
    return control_ ? control_->text() : initialText_;
}
void qmControl::setGeometry(int x, int y, int width, int height) {
    if (control_) control_->setGeometry(x, y, width, height);
}
void qmControl::focus() {
    if (control_) control_->focus();
}

// ---- qmButton ----

qmButton::qmButton(qmWindow* owner, int identifier, int x, int y, int width, int height,
                   const char* text)
    : qmControl(owner, "button", identifier, x, y, width, height, text) {}

qmWindowHandle qmButton::create(int type) {
    type_ = type;
    qmGuiControlKind kind = type == 1   ? qmGuiControlKind::CheckBox
                            : type == 2 ? qmGuiControlKind::RadioButton
                                        : qmGuiControlKind::PushButton;
    if (!createNative(kind)) return 0;
    if (type == 0) control_->enable(false); // a plain push button starts disabled
    return handle();
}

void qmButton::setChecked(bool on) {
    if (!control_) return;
    if (type_ == 1 || type_ == 2)
        control_->setChecked(on);
    else
        clickOwner();
}

bool qmButton::isChecked() const {
    return control_ && control_->checked();
}

// ---- qmEdit ----

qmEdit::qmEdit(qmWindow* owner, int identifier, int x, int y, int width, int height,
               const char* text, bool secret)
    : qmControl(owner, "EDIT", identifier, x, y, width, height, text), secret_(secret) {}

qmWindowHandle qmEdit::create(int) {
    return createNative(secret_ ? qmGuiControlKind::SecretEdit : qmGuiControlKind::Edit) ? handle()
                                                                                         : 0;
}

void qmEdit::clear() {
    initialText_.clear();
    if (control_) control_->setText("");
}

void qmEdit::setText(const char* text) {
    if (!text || !*text) return;
    qmControl::setText(text);
}

std::string qmEdit::getLine(size_t size) const {
    std::string t = text();
    size_t end = t.find_first_of("\r\n");
    if (end != std::string::npos) t.resize(end);
    if (size == 0) return std::string();
    if (t.size() > size - 1) t.resize(size - 1);
    return t;
}

// ---- qmListBox ----

qmListBox::qmListBox(qmWindow* owner, int identifier, int x, int y, int width, int height)
    : qmControl(owner, "listbox", identifier, x, y, width, height, "") {}

qmWindowHandle qmListBox::create(int) {
    return createNative(qmGuiControlKind::ListBox) ? handle() : 0;
}

int qmListBox::addLine(const char* text) {
    if (!text || !*text || !control_) return -1;
    // Sorted: the line goes before the first line that compares greater.
    int position = 0;
    const int n = control_->itemCount();
    while (position < n && control_->itemText(position).compare(text) <= 0)
        ++position;
    control_->insertItem(position, text);
    ++count_;
    lastLine_ = text;
    return position;
}

void qmListBox::deleteLine(int index) {
    if (!control_ || index < 0 || index >= count_) return;
    control_->removeItem(index);
    --count_;
}

void qmListBox::clear() {
    if (control_) control_->clearItems();
    count_ = 0;
}

std::string qmListBox::line(int index) const {
    return control_ ? control_->itemText(index) : std::string();
}
int qmListBox::selection() const {
    return control_ ? control_->selected() : -1;
}
void qmListBox::select(int index) {
    if (control_) control_->select(index);
}
void qmListBox::setTitle(const char* title) {
    if (control_) control_->setTitle(title ? title : "");
}

void qmListBox::setFixedPitch(bool on) {
    if (control_) control_->setFixedPitch(on);
}
int qmListBox::lineAt(int ownerY) const {
    return control_ ? control_->lineAt(ownerY) : -1;
}
int qmListBox::lineTop(int index) const {
    return control_ ? control_->lineTop(index) : 0;
}

// ---- qmComboBox ----

qmComboBox::qmComboBox(qmWindow* owner, int identifier, int x, int y, int width, int height)
    : qmControl(owner, "combobox", identifier, x, y, width, height, "") {}

qmWindowHandle qmComboBox::create(int) {
    return createNative(qmGuiControlKind::ComboBox) ? handle() : 0;
}

bool qmComboBox::addItem(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > kMaxItemText) t.resize(kMaxItemText);
    if (std::find(items_.begin(), items_.end(), t) != items_.end() || items_.size() >= kMaxItems)
        return false;
    items_.push_back(t);
    if (control_) control_->insertItem(-1, t);
    return true;
}

void qmComboBox::deleteItem(int index) {
    if (index < 0 || index >= count()) return;
    items_.erase(items_.begin() + index);
    if (control_) control_->removeItem(index);
}

void qmComboBox::clear() {
    while (count() > 0)
        deleteItem(0);
}

int qmComboBox::selection() const {
    return control_ ? control_->selected() : -1;
}

void qmComboBox::select(int index) {
    if (control_) control_->select(index);
}

std::string qmComboBox::selectedText() const {
    int s = selection();
    if (s >= 0 && s < count()) return items_[size_t(s)];
    return items_.empty() ? std::string() : items_.front();
}
