#include "qmX11Keys.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

namespace {

// The keypad by the keysym the keyboard state gives (Num Lock on: digits; off: navigation).
qmX11Key keypad(uint32_t keysym) {
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return {int(96 + (keysym - XK_KP_0)), false};
    switch (keysym) {
    case XK_KP_Multiply: return {106, false};
    case XK_KP_Add: return {107, false};
    case XK_KP_Separator: return {108, false};
    case XK_KP_Subtract: return {109, false};
    case XK_KP_Decimal: return {110, false};
    case XK_KP_Divide: return {111, true};
    case XK_KP_Enter: return {13, true};
    case XK_KP_Space: return {32, false};
    case XK_KP_Tab: return {9, false};
    case XK_KP_F1: case XK_KP_F2: case XK_KP_F3: case XK_KP_F4:
        return {int(112 + (keysym - XK_KP_F1)), false};
    // Num Lock off: the keypad's own navigation keys, without the extended bit.
    case XK_KP_Begin: return {12, false};
    case XK_KP_Prior: return {33, false};
    case XK_KP_Next: return {34, false};
    case XK_KP_End: return {35, false};
    case XK_KP_Home: return {36, false};
    case XK_KP_Left: return {37, false};
    case XK_KP_Up: return {38, false};
    case XK_KP_Right: return {39, false};
    case XK_KP_Down: return {40, false};
    case XK_KP_Insert: return {45, false};
    case XK_KP_Delete: return {46, false};
    default: return {};
    }
}

bool isKeypad(uint32_t keysym) { return keysym >= XK_KP_Space && keysym <= XK_KP_Equal; }

} // namespace

qmX11Key qmX11VirtualKey(uint32_t base, uint32_t keysym) {
    if (isKeypad(base)) return keypad(isKeypad(keysym) ? keysym : base);
    if (base >= XK_a && base <= XK_z) return {int(0x41 + (base - XK_a)), false};
    if (base >= XK_A && base <= XK_Z) return {int(0x41 + (base - XK_A)), false};
    if (base >= XK_0 && base <= XK_9) return {int(0x30 + (base - XK_0)), false};
    if (base >= XK_F1 && base <= XK_F24) return {int(112 + (base - XK_F1)), false};
    switch (base) {
    case XK_BackSpace: return {8, false};
    case XK_Tab: case XK_ISO_Left_Tab: return {9, false};
    case XK_Clear: return {12, false};
    case XK_Return: return {13, false};
    case XK_Shift_L: case XK_Shift_R: return {16, false};
    case XK_Control_L: return {17, false};
    case XK_Control_R: return {17, true};
    case XK_Alt_L: case XK_Meta_L: return {18, false};
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return {18, true};
    case XK_Pause: return {19, false};
    case XK_Caps_Lock: return {20, false};
    case XK_Escape: return {27, false};
    case XK_space: return {32, false};
    // The grey navigation block carries the extended bit.
    case XK_Prior: return {33, true};
    case XK_Next: return {34, true};
    case XK_End: return {35, true};
    case XK_Home: return {36, true};
    case XK_Left: return {37, true};
    case XK_Up: return {38, true};
    case XK_Right: return {39, true};
    case XK_Down: return {40, true};
    case XK_Select: return {41, false};
    case XK_Execute: return {43, false};
    case XK_Print: return {44, true};
    case XK_Insert: return {45, true};
    case XK_Delete: return {46, true};
    case XK_Help: return {47, false};
    case XK_Super_L: return {91, true};
    case XK_Super_R: return {92, true};
    case XK_Menu: return {93, true};
    case XK_Num_Lock: return {144, true};
    case XK_Scroll_Lock: return {145, false};
    // Punctuation keys of a US layout (the codes Windows gives them).
    case XK_semicolon: return {0xBA, false};
    case XK_equal: return {0xBB, false};
    case XK_comma: return {0xBC, false};
    case XK_minus: return {0xBD, false};
    case XK_period: return {0xBE, false};
    case XK_slash: return {0xBF, false};
    case XK_grave: return {0xC0, false};
    case XK_bracketleft: return {0xDB, false};
    case XK_backslash: return {0xDC, false};
    case XK_bracketright: return {0xDD, false};
    case XK_apostrophe: return {0xDE, false};
    case XK_less: return {0xE2, false};
    default: return {};
    }
}

uint32_t qmX11KeysymCharacter(uint32_t keysym) {
    // Keysyms 0x01000000 + code point name Unicode characters directly.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return keysym - 0x01000000;
    return 0;
}

std::u32string qmX11WindowsKeyText(int virtualKey, bool control, const std::u32string& xText) {
    constexpr int kTab = 9, kDelete = 46;
    if (virtualKey == kDelete) return {};
    if (virtualKey == kTab && !control && xText.empty()) return U"\t";
    return xText;
}
