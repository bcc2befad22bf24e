#include "qmX11ServedDisplay.h"

#include "qmX11Errors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace {

// The modifier keys this injector holds for the client's mask: Shift 1, Control 4, Alt 8.
constexpr KeySym kModifierKeys[3] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
constexpr uint32_t kModifierBits[3] = {1, 4, 8};

// Which of the three a modifier key symbol is, -1 for none.
int modifierIndex(KeySym k) {
    if (k == XK_Shift_L || k == XK_Shift_R) return 0;
    if (k == XK_Control_L || k == XK_Control_R) return 1;
    if (k == XK_Alt_L || k == XK_Alt_R || k == XK_Meta_L || k == XK_Meta_R) return 2;
    return -1;
}

// The keysym of a key symbol from the client: keysyms as they are (Latin-1 characters and the
// function keys), other characters by their Unicode keysym. Keys that type a control character
// (Return, Tab, Backspace, Escape, a letter with Control) come as that character.
KeySym keysymOf(uint32_t symbol, uint32_t modifiers) {
    if (symbol == 0x0A) return XK_Return;
    if (symbol == 0x7F) return XK_Delete;
    if (symbol >= 1 && symbol <= 26 && (modifiers & 4) && symbol != 8 && symbol != 9 &&
        symbol != 13)
        return KeySym('a' + symbol - 1);
    if (symbol < 0x20) return KeySym(0xFF00u | symbol); // BackSpace, Tab, Return, Escape, ...
    if (symbol < 0x100 || (symbol >= 0xFD00 && symbol <= 0xFFFF)) return KeySym(symbol);
    return KeySym(0x01000000u | symbol);
}

} // namespace

std::unique_ptr<qmX11Injector> qmX11Injector::open(const std::string& name, std::string& error,
                                                   const std::vector<uint8_t>& cookie) {
    Display* d = qmX11OpenDisplay(name.c_str(), cookie);
    if (!d) {
        error = "cannot open display " + name;
        return nullptr;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &err, &major, &minor)) {
        error = "display " + name + " lacks the XTEST extension";
        XCloseDisplay(d);
        return nullptr;
    }
    std::unique_ptr<qmX11Injector> i(new qmX11Injector);
    i->display_ = d;
    qmX11SurviveLoss(d, &i->lost_);
    return i;
}

qmX11Injector::~qmX11Injector() {
    if (!display_) return;
    releaseAll();
    qmX11CloseSurvivor(display_, &lost_);
}

void qmX11Injector::pointer(int x, int y, uint32_t buttons) {
    if (lost_) return;
    const Screen* screen = DefaultScreenOfDisplay(display_);
    x = std::clamp(x, 0, WidthOfScreen(screen) - 1);
    y = std::clamp(y, 0, HeightOfScreen(screen) - 1);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    static constexpr unsigned kButtons[3] = {Button1, Button2, Button3};
    for (int b = 0; b < 3; ++b) {
        const uint32_t bit = 1u << b;
        if ((buttons & bit) != (buttons_ & bit))
            XTestFakeButtonEvent(display_, kButtons[b], (buttons & bit) ? True : False,
                                 CurrentTime);
    }
    buttons_ = buttons & 7;
    XFlush(display_);
}

unsigned qmX11Injector::keycodeFor(unsigned long keysym) {
    KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code) return code;
    // No key carries it: put it on a key code that carries nothing.
    if (!spare_) {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display_, &min, &max);
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(min), max - min + 1, &per);
        if (!map) return 0;
        for (int c = max; c >= min && !spare_; --c) {
            bool empty = true;
            for (int k = 0; k < per; ++k)
                if (map[(c - min) * per + k] != NoSymbol) empty = false;
            if (empty) spare_ = unsigned(c);
        }
        XFree(map);
        if (!spare_) return 0;
    }
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, int(spare_), 2, both, 1);
    XSync(display_, False);
    return spare_;
}

void qmX11Injector::setModifier(int which, bool down) {
    if (modifiers_[which] == down) return;
    if (KeyCode code = XKeysymToKeycode(display_, kModifierKeys[which]))
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    modifiers_[which] = down;
}

void qmX11Injector::key(uint32_t symbol, bool pressed, uint32_t modifiers) {
    if (lost_) return;
    const KeySym keysym = keysymOf(symbol, modifiers);
    const int modifier = modifierIndex(keysym);
    if (!pressed) {
        auto it = pressedFor(symbol, keysym);
        if (it == pressed_.end()) return; // never pressed here
        XTestFakeKeyEvent(display_, it->second, False, CurrentTime);
        pressed_.erase(it);
        if (modifier >= 0) modifiers_[modifier] = false;
        XFlush(display_);
        return;
    }
    if (modifier < 0)
        for (int m = 0; m < 3; ++m)
            setModifier(m, (modifiers & kModifierBits[m]) != 0);
    const unsigned code = keycodeFor(keysym);
    if (!code) return;
    // The symbol's level on its key decides Shift for this one press (an 'A' without Shift
    // held, as Caps Lock gives it).
    bool toggle = false;
    if (modifier < 0) {
        const KeySym plain = XkbKeycodeToKeysym(display_, KeyCode(code), 0, 0);
        const KeySym shifted = XkbKeycodeToKeysym(display_, KeyCode(code), 0, 1);
        const bool needShift = keysym != plain && keysym == shifted;
        const bool fromShift = keysym == plain && plain != shifted;
        toggle = (needShift && !modifiers_[0]) || (fromShift && modifiers_[0]);
    }
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (toggle && shiftCode)
        XTestFakeKeyEvent(display_, shiftCode, modifiers_[0] ? False : True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    if (toggle && shiftCode)
        XTestFakeKeyEvent(display_, shiftCode, modifiers_[0] ? True : False, CurrentTime);
    // A repeated press (the key held down) is released once.
    if (std::none_of(pressed_.begin(), pressed_.end(),
                     [&](const auto& p) { return p.first == symbol; }))
        pressed_.push_back({symbol, code});
    if (modifier >= 0) modifiers_[modifier] = true;
    XFlush(display_);
}

std::vector<std::pair<uint32_t, unsigned>>::iterator qmX11Injector::pressedFor(uint32_t symbol,
                                                                               KeySym keysym) {
    auto it = std::find_if(pressed_.begin(), pressed_.end(),
                           [&](const auto& p) { return p.first == symbol; });
    const KeyCode code = it == pressed_.end() ? XKeysymToKeycode(display_, keysym) : 0;
    if (!code) return it;
    // A release names the symbol of the modifiers at its time: Shift let go before its key turns
    // the release of '(' into one of '9'. The key pressed for '(' may be another one of this
    // display (one with '(' unshifted), and it must come up all the same: the pressed symbol that
    // shares the release's key on the client's layout is released.
    KeySym levels[4];
    for (int level = 0; level < 4; ++level)
        levels[level] = XkbKeycodeToKeysym(display_, code, 0, level);
    return std::find_if(pressed_.begin(), pressed_.end(), [&](const auto& p) {
        const KeySym pressedSym = keysymOf(p.first, 0);
        return p.second == code ||
               std::find(std::begin(levels), std::end(levels), pressedSym) != std::end(levels);
    });
}

void qmX11Injector::focus(uint64_t window) {
    if (lost_) return;
    qmX11ErrorTrap trap(display_);
    XSetInputFocus(display_, Window(window), RevertToPointerRoot, CurrentTime);
}

void qmX11Injector::releaseAll() {
    if (lost_) return;
    for (const auto& [symbol, code] : pressed_)
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
    pressed_.clear();
    for (int m = 0; m < 3; ++m)
        setModifier(m, false);
    static constexpr unsigned kButtons[3] = {Button1, Button2, Button3};
    for (int b = 0; b < 3; ++b)
        if (buttons_ & (1u << b)) XTestFakeButtonEvent(display_, kButtons[b], False, CurrentTime);
    buttons_ = 0;
    XSync(display_, False);
}
