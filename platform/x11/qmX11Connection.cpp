#include "qmX11.h"

#include "qmX11Errors.h"
#include "qmX11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

void qmX11InitThreads() {
    // One connection per session display, used by two threads: windows and events on the display
    // thread, drawing on the pipeline thread. Xlib's own locking (rather than a second
    // connection for drawing) keeps a window's creation, resizing and drawing in one request
    // stream, so the server never sees a put into a window or image that the other connection
    // has not made yet, and the shared images need attaching only once.
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

namespace {
// Every program that links the X11 display gets thread-safe Xlib before main, so before any
// other X connection of the process (the GUI toolkit's) is opened.
[[maybe_unused]] const bool threadsReady = (qmX11InitThreads(), true);
} // namespace

namespace {

const char* visualClassName(int c) {
    switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "unknown";
    }
}

// The modifier bit that holds the key with this keysym, or 0.
unsigned modifierOf(Display* d, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(d, keysym);
    if (!code) return 0;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return 0;
    unsigned mask = 0;
    for (int m = 0; m < 8 && !mask; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == code) mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
}

uint32_t buttonsOf(unsigned state) {
    return (state & Button1Mask ? 1u : 0u) | (state & Button2Mask ? 2u : 0u) | (state & Button3Mask ? 4u : 0u);
}

uint32_t buttonBit(unsigned button) {
    return button == Button1 ? 1u : button == Button2 ? 2u : button == Button3 ? 4u : 0u;
}

} // namespace

std::unique_ptr<qmX11Connection> qmX11Connection::open(const std::string& name, std::string& error) {
    Display* d = qmX11OpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) {
        error = "cannot open the X display " + (name.empty() ? std::string(XDisplayName(nullptr)) : name);
        return nullptr;
    }
    std::unique_ptr<qmX11Connection> c(new qmX11Connection);
    c->display_ = d;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    XVisualInfo wanted;
    wanted.visualid = XVisualIDFromVisual(visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &wanted, &count);
    qmX11Visual& v = c->visual_;
    v.depth = DefaultDepth(d, screen);
    if (info && count > 0) {
        v.trueColor = info->c_class == TrueColor;
        v.className = visualClassName(info->c_class);
        v.redMask = uint32_t(info->red_mask);
        v.greenMask = uint32_t(info->green_mask);
        v.blueMask = uint32_t(info->blue_mask);
    }
    if (info) XFree(info);
    int formats = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(d, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == v.depth) v.bitsPerPixel = f[i].bits_per_pixel;
        XFree(f);
    }
    v.msbFirst = ImageByteOrder(d) == MSBFirst;

    int major = 0, minor = 0;
    Bool pixmaps = False;
    c->shm_ = XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps);
    if (c->shm_) c->shmCompletion_ = XShmGetEventBase(d) + ShmCompletion;
    c->numLockMask_ = modifierOf(d, XK_Num_Lock);
    c->scrollLockMask_ = modifierOf(d, XK_Scroll_Lock);
    // Held keys repeat as presses only, as on the system the key rules come from.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    c->deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    c->protocolsAtom_ = XInternAtom(d, "WM_PROTOCOLS", False);
    return c;
}

qmX11Connection::~qmX11Connection() {
    if (display_) XCloseDisplay(display_);
}

int qmX11Connection::screenWidth() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int qmX11Connection::screenHeight() const { return DisplayHeight(display_, DefaultScreen(display_)); }
int qmX11Connection::fd() const { return ConnectionNumber(display_); }

std::vector<qmX11Rect> qmX11Connection::monitors() {
    std::vector<qmX11Rect> out;
    int event = 0, error = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display_, &event, &error) && XRRQueryVersion(display_, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        if (XRRMonitorInfo* m = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &n)) {
            for (int i = 0; i < n; ++i) out.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
            XRRFreeMonitors(m);
        }
    }
    if (out.empty() && XineramaQueryExtension(display_, &event, &error) && XineramaIsActive(display_)) {
        int n = 0;
        if (XineramaScreenInfo* s = XineramaQueryScreens(display_, &n)) {
            for (int i = 0; i < n; ++i) out.push_back({s[i].x_org, s[i].y_org, s[i].width, s[i].height});
            XFree(s);
        }
    }
    if (out.empty()) out.push_back({0, 0, screenWidth(), screenHeight()});
    return out;
}

uint64_t qmX11Connection::createWindow(int x, int y, int width, int height, bool overrideRedirect,
                                       const std::string& title) {
    XSetWindowAttributes a{};
    a.override_redirect = overrideRedirect ? True : False;
    a.background_pixmap = None; // the surface paints it; no flash of background first
    a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | FocusChangeMask | StructureNotifyMask;
    Window w = XCreateWindow(display_, DefaultRootWindow(display_), x, y, unsigned(std::max(width, 1)),
                             unsigned(std::max(height, 1)), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
    if (!w) return 0;
    XStoreName(display_, w, title.c_str());
    qmX11SetWindowIdentity(display_, w, overrideRedirect ? "qmOverlayWindow" : "qmDesktopWindow");
    XSizeHints hints{};
    hints.flags = PPosition | PSize | USPosition;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, w, &hints);
    if (!overrideRedirect) {
        // The close button asks us, and we do nothing: the window goes with its remote window.
        Atom del = deleteAtom_;
        XSetWMProtocols(display_, w, &del, 1);
    }
    return w;
}

void qmX11Connection::destroyWindow(uint64_t w) { XDestroyWindow(display_, Window(w)); }

void qmX11Connection::mapWindow(uint64_t w, bool mapped) {
    if (mapped) XMapWindow(display_, Window(w));
    else XUnmapWindow(display_, Window(w));
}

void qmX11Connection::moveResize(uint64_t w, int x, int y, int width, int height) {
    XMoveResizeWindow(display_, Window(w), x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
}

void qmX11Connection::resize(uint64_t w, int width, int height) {
    XResizeWindow(display_, Window(w), unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
}

void qmX11Connection::makeInvisible(uint64_t w) {
    XShapeCombineRectangles(display_, Window(w), ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XShapeCombineRectangles(display_, Window(w), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

void qmX11Connection::raise(uint64_t w) { XRaiseWindow(display_, Window(w)); }
void qmX11Connection::lower(uint64_t w) { XLowerWindow(display_, Window(w)); }

void qmX11Connection::restackTopFirst(const std::vector<uint64_t>& topFirst) {
    std::vector<Window> list(topFirst.begin(), topFirst.end());
    if (!list.empty()) XRestackWindows(display_, list.data(), int(list.size()));
}

std::vector<uint64_t> qmX11Connection::stacking() { return qmX11RootChildren(display_); }

void qmX11Connection::setFocus(uint64_t w) {
    // When the window goes, the keyboard goes back to whatever window is under the pointer, not
    // to the root, where nothing would get it.
    XSetInputFocus(display_, Window(w), RevertToPointerRoot, CurrentTime);
}

void qmX11Connection::grabPointer(uint64_t w) {
    XGrabPointer(display_, Window(w), False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
}

void qmX11Connection::ungrabPointer() { XUngrabPointer(display_, CurrentTime); }

uint64_t qmX11Connection::createCursor(const uint8_t source[128], const uint8_t mask[128], int hotX, int hotY) {
    // X bitmaps hold the leftmost pixel in the least significant bit of each byte.
    auto reverse = [](const uint8_t* in, char* out) {
        for (int i = 0; i < 128; ++i) {
            uint8_t b = in[i], r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (b & (1u << bit)) r |= uint8_t(0x80u >> bit);
            out[i] = char(r);
        }
    };
    char s[128], m[128];
    reverse(source, s);
    reverse(mask, m);
    Window root = DefaultRootWindow(display_);
    Pixmap sp = XCreateBitmapFromData(display_, root, s, 32, 32);
    Pixmap mp = XCreateBitmapFromData(display_, root, m, 32, 32);
    Cursor cursor = 0;
    if (sp && mp) {
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        white.flags = black.flags = DoRed | DoGreen | DoBlue;
        // The server refuses a hot spot outside the picture.
        cursor = XCreatePixmapCursor(display_, sp, mp, &white, &black, unsigned(std::clamp(hotX, 0, 31)),
                                     unsigned(std::clamp(hotY, 0, 31)));
    }
    if (sp) XFreePixmap(display_, sp);
    if (mp) XFreePixmap(display_, mp);
    return cursor;
}

void qmX11Connection::freeCursor(uint64_t cursor) {
    if (cursor) XFreeCursor(display_, Cursor(cursor));
}

void qmX11Connection::setCursor(uint64_t w, uint64_t cursor) { XDefineCursor(display_, Window(w), Cursor(cursor)); }

bool qmX11Connection::readWindow(uint64_t w, int width, int height, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0) return false;
    XImage* image = nullptr;
    {
        qmX11ErrorTrap trap(display_);
        image = XGetImage(display_, Window(w), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) return false;
    const size_t row = size_t(width) * size_t(image->bits_per_pixel / 8);
    out.resize(row * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + row * size_t(y), image->data + size_t(image->bytes_per_line) * size_t(y), row);
    XDestroyImage(image);
    return true;
}

bool qmX11Connection::pending() { return XPending(display_) > 0; }

uint32_t qmX11Connection::modifiers(unsigned state) const {
    uint32_t m = 0;
    if (state & ShiftMask) m |= 1;
    if (state & LockMask) m |= 2;
    if (state & ControlMask) m |= 4;
    if (state & Mod1Mask) m |= 8;
    if (numLockMask_ && (state & numLockMask_)) m |= 16;
    if (scrollLockMask_ && (state & scrollLockMask_)) m |= 128;
    return m;
}

bool qmX11Connection::next(qmX11Event& out) {
    if (XPending(display_) <= 0) return false;
    XEvent e;
    XNextEvent(display_, &e);
    out = qmX11Event{};
    out.window = e.xany.window;
    out.sendEvent = e.xany.send_event;
    switch (e.type) {
    case KeyPress:
    case KeyRelease: {
        const bool press = e.type == KeyPress;
        out.kind = press ? qmX11Event::KeyDown : qmX11Event::KeyUp;
        char text[32];
        KeySym keysym = NoSymbol;
        int n = XLookupString(&e.xkey, text, sizeof text, &keysym, nullptr);
        KeySym base = XLookupKeysym(&e.xkey, 0);
        qmX11Key key = qmX11VirtualKey(uint32_t(base), uint32_t(keysym));
        out.virtualKey = key.virtualKey;
        out.extended = key.extended;
        for (int i = 0; i < n; ++i) out.text.push_back(char32_t(uint8_t(text[i]))); // Latin-1
        if (n == 0)
            if (uint32_t c = qmX11KeysymCharacter(uint32_t(keysym))) out.text.push_back(char32_t(c));
        out.text = qmX11WindowsKeyText(key.virtualKey, (e.xkey.state & ControlMask) != 0, out.text);
        out.modifiers = modifiers(e.xkey.state);
        // X reports the state before the key; the key's own effect belongs to it.
        uint32_t own = key.virtualKey == 16 ? 1 : key.virtualKey == 17 ? 4 : key.virtualKey == 18 ? 8 : 0;
        if (own) out.modifiers = press ? out.modifiers | own : out.modifiers & ~own;
        out.x = e.xkey.x;
        out.y = e.xkey.y;
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        uint32_t bit = buttonBit(e.xbutton.button);
        if (!bit) break; // the wheel sends nothing
        out.kind = e.type == ButtonPress ? qmX11Event::ButtonDown : qmX11Event::ButtonUp;
        // X reports the buttons held before the event.
        uint32_t held = buttonsOf(e.xbutton.state);
        out.buttons = e.type == ButtonPress ? held | bit : held & ~bit;
        out.modifiers = modifiers(e.xbutton.state);
        out.x = e.xbutton.x;
        out.y = e.xbutton.y;
        out.rootX = e.xbutton.x_root;
        out.rootY = e.xbutton.y_root;
        break;
    }
    case MotionNotify: {
        // Only the latest of a run of motions in one window counts.
        while (XEventsQueued(display_, QueuedAfterReading) > 0) {
            XEvent peek;
            XPeekEvent(display_, &peek);
            if (peek.type != MotionNotify || peek.xmotion.window != e.xmotion.window) break;
            XNextEvent(display_, &e);
        }
        out.kind = qmX11Event::PointerMoved;
        out.buttons = buttonsOf(e.xmotion.state);
        out.modifiers = modifiers(e.xmotion.state);
        out.x = e.xmotion.x;
        out.y = e.xmotion.y;
        out.rootX = e.xmotion.x_root;
        out.rootY = e.xmotion.y_root;
        break;
    }
    case Expose:
        out.kind = qmX11Event::Exposed;
        out.count = e.xexpose.count;
        break;
    case FocusIn:
    case FocusOut:
        // Pointer-driven focus changes inside a window are not the window's activation.
        if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior) break;
        out.kind = e.type == FocusIn ? qmX11Event::FocusGained : qmX11Event::FocusLost;
        break;
    case ConfigureNotify:
        out.kind = qmX11Event::Moved;
        out.window = e.xconfigure.window;
        out.x = e.xconfigure.x;
        out.y = e.xconfigure.y;
        out.width = e.xconfigure.width;
        out.height = e.xconfigure.height;
        break;
    case ClientMessage:
        if (Atom(e.xclient.message_type) == protocolsAtom_ && Atom(e.xclient.data.l[0]) == deleteAtom_)
            out.kind = qmX11Event::CloseAsked;
        break;
    case MappingNotify:
        if (e.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&e.xmapping);
        numLockMask_ = modifierOf(display_, XK_Num_Lock);
        scrollLockMask_ = modifierOf(display_, XK_Scroll_Lock);
        break;
    default:
        if (e.type == shmCompletion_) out.kind = qmX11Event::PutDone;
        break;
    }
    return true;
}

void qmX11Connection::flush() { XFlush(display_); }
void qmX11Connection::sync() { XSync(display_, False); }

void qmX11SetWindowIdentity(Display* display, uint64_t window, const char* instance) {
    XClassHint classHint{const_cast<char*>(instance), const_cast<char*>("Quarvel")};
    XSetClassHint(display, Window(window), &classHint);
    const long pid = long(::getpid());
    XChangeProperty(display, Window(window), XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        XTextProperty text{};
        char* list[] = {host};
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(display, Window(window), &text);
            XFree(text.value);
        }
    }
}

std::vector<uint64_t> qmX11RootChildren(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::vector<uint64_t> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        if (children) XFree(children);
    }
    return out;
}
