#include "qmX11.h"

#include "qmX11Errors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

std::unique_ptr<qmX11TestInput> qmX11TestInput::open(const std::string& name) {
    Display* d = qmX11OpenDisplay(name.c_str());
    if (!d) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    std::unique_ptr<qmX11TestInput> t(new qmX11TestInput);
    t->display_ = d;
    return t;
}

qmX11TestInput::~qmX11TestInput() {
    if (display_) XCloseDisplay(display_);
}

bool qmX11TestInput::key(uint32_t keysym, bool press) {
    KeyCode code = XKeysymToKeycode(display_, KeySym(keysym));
    if (!code) return false;
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
    return true;
}

void qmX11TestInput::button(int button, bool press) {
    XTestFakeButtonEvent(display_, unsigned(button), press ? True : False, CurrentTime);
    XSync(display_, False);
}

void qmX11TestInput::motion(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

void qmX11TestInput::setNumLock(bool on) {
    Atom name = XInternAtom(display_, "Num Lock", False);
    Bool lit = False;
    XkbGetNamedIndicator(display_, name, nullptr, &lit, nullptr, nullptr);
    if (bool(lit) == on) return;
    key(XK_Num_Lock, true);
    key(XK_Num_Lock, false);
}

std::vector<uint64_t> qmX11TestInput::stacking() { return qmX11RootChildren(display_); }

int qmX11TestInput::shownPopups() {
    int n = 0;
    qmX11ErrorTrap trap(display_); // a child may go between the list and the look at it
    for (uint64_t child : qmX11RootChildren(display_)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, Window(child), &a) && a.override_redirect &&
            a.map_state == IsViewable)
            ++n;
    }
    return n;
}

bool qmX11TestInput::position(uint64_t window, int& x, int& y) {
    qmX11ErrorTrap trap(display_);
    Window child = 0;
    bool ok = XTranslateCoordinates(display_, Window(window), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return ok && !trap.failed();
}

bool qmX11TestInput::cursorImage(int& width, int& height, int& hotX, int& hotY, std::vector<uint32_t>& argb) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display_, &event, &error)) return false;
    XFixesCursorImage* c = XFixesGetCursorImage(display_);
    if (!c) return false;
    width = c->width;
    height = c->height;
    hotX = c->xhot;
    hotY = c->yhot;
    argb.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint32_t(c->pixels[i]);
    XFree(c);
    return true;
}

void qmX11TestInput::sync() { XSync(display_, False); }

bool qmX11TestInput::askToClose(uint64_t window) {
    qmX11ErrorTrap trap(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, Window(window), False, NoEventMask, &e);
    XSync(display_, False);
    return !trap.failed();
}

bool qmX11TestInput::addMonitor(const std::string& name, int x, int y, int width, int height) {
    XRRMonitorInfo* m = XRRAllocateMonitor(display_, 0);
    if (!m) return false;
    m->name = XInternAtom(display_, name.c_str(), False);
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    m->mwidth = width / 4;
    m->mheight = height / 4;
    qmX11ErrorTrap trap(display_);
    XRRSetMonitor(display_, DefaultRootWindow(display_), m);
    bool ok = !trap.failed();
    XRRFreeMonitors(m);
    return ok;
}
