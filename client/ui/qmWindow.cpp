#include "qmWindow.h"

#include "qmSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace {

// Every window with a handle, for messages from other threads and look-ups by class name.
struct Registered {
    qmWindow* window;
    std::string className;
    bool topLevel;
    bool visible;
};
std::mutex registryMutex;
std::map<qmWindowHandle, Registered> registry;
std::atomic<qmWindowHandle> nextHandle{1};
// Window classes registered by top-level windows, as the system keeps them per process.
std::set<std::string> registeredClasses;

qmWindowHandle registerWindow(qmWindow* window, const std::string& className, bool topLevel) {
    std::lock_guard<std::mutex> guard(registryMutex);
    qmWindowHandle h = nextHandle++;
    registry[h] = Registered{window, className, topLevel, false};
    return h;
}

void setRegisteredVisible(qmWindowHandle h, bool visible) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(h);
    if (it != registry.end()) it->second.visible = visible;
}

} // namespace

void qmPlaceWindow(int type, int width, int height, int givenX, int givenY, int screenWidth, int screenHeight,
                   bool owned, int& x, int& y) {
    x = givenX;
    y = givenY;
    if (screenWidth != 0 && screenHeight != 0) {
        switch (type) {
        case 1: x = 40; y = 40; break;
        case 2: x = 40; y = screenHeight - height - 40; break;
        case 3: x = screenWidth - width - 40; y = 40; break;
        case 4: x = screenWidth - width - 40; y = screenHeight - height - 40; break;
        default: break;
        }
    }
    if (owned && type != 0) {
        x += 20;
        y += 20;
    }
    // Positions are unsigned 16-bit values: a window larger than the screen stays at its edge.
    x = std::clamp(x, 0, 0xFFFF);
    y = std::clamp(y, 0, 0xFFFF);
}

int qmNextFocus(const std::vector<bool>& focusable, int from, bool backwards) {
    const int n = int(focusable.size());
    if (n == 0) return -1;
    int i = from;
    for (int step = 0; step < n; ++step) {
        if (backwards) i = i <= 0 ? n - 1 : i - 1;
        else i = i + 1 >= n ? 0 : i + 1;
        if (i == from) return -1;
        if (focusable[size_t(i)]) return i;
    }
    return -1;
}

bool qmPostMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (!registry.count(window)) return false;
    }
    return qmGuiPost([=] {
        if (qmWindow* w = qmWindowFromHandle(window)) w->handleMessage(message, wParam, lParam);
    });
}

intptr_t qmSendMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (!registry.count(window)) return 0;
    }
    qmGuiSend([&] {
        if (qmWindow* w = qmWindowFromHandle(window)) result = w->handleMessage(message, wParam, lParam);
    });
    return result;
}

qmWindowHandle qmFindWindow(const char* className) {
    std::lock_guard<std::mutex> guard(registryMutex);
    for (const auto& [h, r] : registry)
        if (r.topLevel && r.className == className) return h;
    return 0;
}

bool qmIsWindowVisible(qmWindowHandle window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(window);
    return it != registry.end() && it->second.visible;
}

qmWindow* qmWindowFromHandle(qmWindowHandle window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(window);
    return it == registry.end() ? nullptr : it->second.window;
}

// ---- qmWindow ----

qmWindow::qmWindow(qmWindow* parent, const char* className, int width, int height, int x, int y, int identifier,
                   const char* title, uint32_t background, int placement)
    : parent_(parent), className_(className ? className : ""), title_(title ? title : ""), width_(width),
      height_(height), identifier_(identifier), background_(background) {
    // Beside quarvel.log, by the same rule. qmclient always sets QUARVEL_ROOT, so its windows never
    // write into the directory the user started it from.
    std::string dir;
    if (const char* root = std::getenv("QUARVEL_ROOT"))
        dir = root;
    else
        dir = qmCurrentDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    logPath_ = dir + className_ + ".log";
    int sw = 0, sh = 0;
    qmGuiScreenSize(sw, sh);
    qmPlaceWindow(placement, width, height, x, y, sw, sh, parent != nullptr, x_, y_);
}

qmWindow::~qmWindow() {
    if (handle_) {
        std::lock_guard<std::mutex> guard(registryMutex);
        registry.erase(handle_);
    }
    if (registered_ && !control_) registeredClasses.erase(className_);
    native_.reset();
}

qmWindowHandle qmWindow::create(int focusIdentifier) {
    focusIdentifier_ = focusIdentifier;
    if (registeredClasses.count(className_)) {
        logLine("fail to register my own window with NT.");
        return 0;
    }
    registeredClasses.insert(className_);
    registered_ = true;
    native_ = qmGuiWindow::create(*this, x_, y_, width_, height_, title_, background_,
                                  parent_ ? parent_->native() : nullptr);
    native_->setInstanceName(className_);
    handle_ = registerWindow(this, className_, true);
    return handle_;
}

void qmWindow::enable(bool on) {
    if (native_) native_->enable(on);
}

bool qmWindow::isEnabled() const {
    if (control_) return control_->enabled();
    return native_ && native_->enabled();
}

bool qmWindow::isVisible() const {
    if (control_) return control_->visible();
    return native_ && native_->visible();
}

void qmWindow::hide() {
    if (!native_) return;
    if (!native_->enabled()) native_->enable(true);
    native_->hide();
    setRegisteredVisible(handle_, false);
    if (parent_ && (parentDisabledByModal_ || !parent_->isEnabled())) parent_->enable(true);
    parentDisabledByModal_ = false;
}

void qmWindow::show() {
    if (!native_) return;
    if (!native_->enabled()) native_->enable(true);
    native_->setGeometry(x_, y_, width_, height_);
    native_->show();
    native_->redraw();
    setRegisteredVisible(handle_, true);
    focusDefault();
}

void qmWindow::showModal() {
    show();
    if (parent_) {
        parent_->enable(false);
        parentDisabledByModal_ = true;
    }
}

void qmWindow::setText(const char* text) {
    title_ = text ? text : "";
    if (native_) {
        native_->setTitle(title_);
        native_->redraw();
    }
}

void qmWindow::move(int x, int y) {
    x_ = x;
    y_ = y;
    if (native_) native_->setGeometry(x_, y_, width_, height_);
}

void qmWindow::resize(int width, int height) {
    if (width < 0 || height < 0 || (width == width_ && height == height_)) return;
    width_ = width;
    height_ = height;
    if (native_) {
        native_->setGeometry(x_, y_, width_, height_);
        native_->redraw();
    }
}

void qmWindow::redrawNow() {
    if (native_) native_->redraw();
    qmGuiFlush();
}

void qmWindow::logLine(const char* text) {
    if (FILE* f = std::fopen(logPath_.c_str(), "a")) {
        std::fprintf(f, "%s\n", text ? text : "");
        std::fclose(f);
    }
}

void qmWindow::clearLog() { std::remove(logPath_.c_str()); }

intptr_t qmWindow::handleMessage(uint32_t, uint32_t, intptr_t) { return 0; }

qmWindow* qmWindow::child(int identifier) const {
    for (qmWindow* c : children_)
        if (c->identifier() == identifier) return c;
    return nullptr;
}

qmWindow* qmWindow::focusedChild() const {
    for (qmWindow* c : children_)
        if (c->control_ && c->control_->focused()) return c;
    return nullptr;
}

void qmWindow::focusDefault() {
    qmWindow* c = child(focusIdentifier_);
    if (c && c->control_ && c->control_->enabled() && c->control_->visible()) c->control_->focus();
}

void qmWindow::activate() {
    if (native_) native_->activate();
    focusDefault();
}

unsigned long qmWindow::nativeId() const { return native_ ? native_->nativeId() : 0; }

void qmWindow::focusNext(qmWindow* from, bool backwards) {
    std::vector<bool> focusable;
    int fromIndex = -1;
    for (size_t i = 0; i < children_.size(); ++i) {
        qmWindow* c = children_[i];
        if (c == from) fromIndex = int(i);
        focusable.push_back(c->control_ && c->control_->enabled() && c->control_->visible());
    }
    int next = qmNextFocus(focusable, fromIndex, backwards);
    if (next >= 0) children_[size_t(next)]->control_->focus();
}

void qmWindow::onCommand(int, qmWindow*) {}
void qmWindow::onEnter(qmWindow*) {}
void qmWindow::onClose() { hide(); }
void qmWindow::onActivated(bool active) {
    if (active && !focusedChild()) focusDefault();
}

void qmWindow::guiNavigationKey(bool enter, bool shift, int controlIndex) {
    qmWindow* control = controlIndex >= 0 && controlIndex < int(nativeOwners_.size())
                            ? nativeOwners_[size_t(controlIndex)]
                            : nullptr;
    if (enter) onEnter(control);
    else focusNext(control, shift);
}

void qmWindow::guiCommand(int controlIndex) {
    if (controlIndex < 0 || controlIndex >= int(nativeOwners_.size())) return;
    if (qmWindow* c = nativeOwners_[size_t(controlIndex)]) onCommand(c->identifier(), c);
}

void qmWindow::guiActivated(bool active) { onActivated(active); }

qmGuiControl* qmWindow::addNativeControl(qmWindow* owner, qmGuiControlKind kind, int x, int y, int w, int h,
                                         const std::string& text) {
    if (!native_) return nullptr;
    qmGuiControl& c = native_->addControl(kind, x, y, w, h, text);
    nativeOwners_.resize(size_t(c.index()) + 1, nullptr);
    nativeOwners_[size_t(c.index())] = owner;
    if (owner) children_.push_back(owner);
    return &c;
}

// ---- qmControl ----

qmControl::qmControl(qmWindow* owner, const char* className, int identifier, int x, int y, int width, int height,
                     const char* text)
    : qmWindow(nullptr, className, width, height, x, y, identifier, text, qmWindowBackground, 0),
      initialText_(text ? text : "") {
    owner_ = owner;
}

qmControl::~qmControl() {
    if (owner_) {
        auto& kids = owner_->children_;
        kids.erase(std::remove(kids.begin(), kids.end(), this), kids.end());
        std::replace(owner_->nativeOwners_.begin(), owner_->nativeOwners_.end(), static_cast<qmWindow*>(this),
                     static_cast<qmWindow*>(nullptr));
        if (control_) control_->setVisible(false);
    }
}

bool qmControl::createNative(qmGuiControlKind kind) {
    if (control_ || !owner_) return control_ != nullptr;
    control_ = owner_->addNativeControl(this, kind, x(), y(), width(), height(), initialText_);
    if (!control_) return false;
    handle_ = registerWindow(this, className(), false);
    setRegisteredVisible(handle_, true);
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

qmWindowHandle qmControl::create(int) { return createNative(qmGuiControlKind::PushButton) ? handle_ : 0; }

void qmControl::enable(bool on) {
    if (control_) control_->enable(on);
}
void qmControl::hide() { setVisible(false); }
void qmControl::show() { setVisible(true); }
void qmControl::setVisible(bool on) {
    if (control_) control_->setVisible(on);
    setRegisteredVisible(handle_, on);
}
void qmControl::setText(const char* text) {
    initialText_ = text ? text : "";
    if (control_) control_->setText(initialText_);
}
std::string qmControl::text() const { return control_ ? control_->text() : initialText_; }
void qmControl::setGeometry(int x, int y, int width, int height) {
    if (control_) control_->setGeometry(x, y, width, height);
}
void qmControl::focus() {
    if (control_) control_->focus();
}

// ---- qmButton ----

qmButton::qmButton(qmWindow* owner, int identifier, int x, int y, int width, int height, const char* text)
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
    if (type_ == 1 || type_ == 2) control_->setChecked(on);
    else clickOwner();
}

bool qmButton::isChecked() const { return control_ && control_->checked(); }

// ---- qmEdit ----

qmEdit::qmEdit(qmWindow* owner, int identifier, int x, int y, int width, int height, const char* text, bool secret)
    : qmControl(owner, "EDIT", identifier, x, y, width, height, text), secret_(secret) {}

qmWindowHandle qmEdit::create(int) {
    return createNative(secret_ ? qmGuiControlKind::SecretEdit : qmGuiControlKind::Edit) ? handle() : 0;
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

qmWindowHandle qmListBox::create(int) { return createNative(qmGuiControlKind::ListBox) ? handle() : 0; }

int qmListBox::addLine(const char* text) {
    if (!text || !*text || !control_) return -1;
    // Sorted: the line goes before the first line that compares greater.
    int position = 0;
    const int n = control_->itemCount();
    while (position < n && control_->itemText(position).compare(text) <= 0) ++position;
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

std::string qmListBox::line(int index) const { return control_ ? control_->itemText(index) : std::string(); }
int qmListBox::selection() const { return control_ ? control_->selected() : -1; }
void qmListBox::select(int index) {
    if (control_) control_->select(index);
}
void qmListBox::setTitle(const char* title) {
    if (control_) control_->setTitle(title ? title : "");
}

void qmListBox::setFixedPitch(bool on) {
    if (control_) control_->setFixedPitch(on);
}
int qmListBox::lineAt(int ownerY) const { return control_ ? control_->lineAt(ownerY) : -1; }
int qmListBox::lineTop(int index) const { return control_ ? control_->lineTop(index) : 0; }

// ---- qmComboBox ----

qmComboBox::qmComboBox(qmWindow* owner, int identifier, int x, int y, int width, int height)
    : qmControl(owner, "combobox", identifier, x, y, width, height, "") {}

qmWindowHandle qmComboBox::create(int) { return createNative(qmGuiControlKind::ComboBox) ? handle() : 0; }

bool qmComboBox::addItem(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > kMaxItemText) t.resize(kMaxItemText);
    if (std::find(items_.begin(), items_.end(), t) != items_.end() || items_.size() >= kMaxItems) return false;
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
    while (count() > 0) deleteItem(0);
}

int qmComboBox::selection() const { return control_ ? control_->selected() : -1; }

void qmComboBox::select(int index) {
    if (control_) control_->select(index);
}

std::string qmComboBox::selectedText() const {
    int s = selection();
    if (s >= 0 && s < count()) return items_[size_t(s)];
    return items_.empty() ? std::string() : items_.front();
}

// ---- qmLabel ----

qmLabel::qmLabel(qmWindow* owner, int x, int y, const char* text) : owner_(owner), x_(x), y_(y), text_(text ? text : "") {}

void qmLabel::create() {
    if (control_ || !owner_) return;
    control_ = owner_->addNativeControl(nullptr, qmGuiControlKind::Label, x_, y_, 0, 0, text_);
}

void qmLabel::setText(const char* text) {
    text_ = text ? text : "";
    if (control_) control_->setText(text_);
}

void qmLabel::setVisible(bool on) {
    if (control_) control_->setVisible(on);
}

void qmLabel::move(int x, int y) {
    x_ = x;
    y_ = y;
    if (control_) control_->setGeometry(x, y, control_->width(), control_->height());
}

int qmLabel::width() const {
    if (control_) return control_->width();
    int w = 0, h = 0;
    qmGuiMeasureText(text_, w, h);
    return w;
}

int qmLabel::height() const {
    if (control_) return control_->height();
    int w = 0, h = 0;
    qmGuiMeasureText(text_, w, h);
    return h;
}

// ---- qmBitmap ----

qmBitmap::qmBitmap(qmWindow* owner, int x, int y) : owner_(owner), x_(x), y_(y) {}

void qmBitmap::create() {
    if (control_ || !owner_) return;
    control_ = owner_->addNativeControl(nullptr, qmGuiControlKind::Logo, x_, y_, 0, 0, "");
}

int qmBitmap::width() const { return control_ ? control_->width() : 0; }
int qmBitmap::height() const { return control_ ? control_->height() : 0; }
