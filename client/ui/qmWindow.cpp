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
// Window classes registered by top-level windows, as the system keeps them per process.
std::set<std::string> registeredClasses;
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
    if (handle_) qmUnregisterWindow(handle_);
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
    handle_ = qmRegisterWindow(this, className_.c_str(), true);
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
    qmSetRegisteredVisible(handle_, false);
    if (parent_ && (parentDisabledByModal_ || !parent_->isEnabled())) parent_->enable(true);
    parentDisabledByModal_ = false;
}

void qmWindow::show() {
    if (!native_) return;
    if (!native_->enabled()) native_->enable(true);
    native_->setGeometry(x_, y_, width_, height_);
    native_->show();
    native_->redraw();
    qmSetRegisteredVisible(handle_, true);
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

