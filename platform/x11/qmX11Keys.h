// What a Windows key message would carry for an X key: the virtual-key code and the extended-key
// bit, from keysyms alone (no connection needed).
#pragma once
#include <cstdint>
#include <string>

struct qmX11Key {
    int virtualKey = 0; // 0: the key has no virtual-key code
    bool extended = false;
};

// baseKeysym: the key's keysym without modifiers (first group, first level); keysym: what the
// keyboard state makes of it (Shift and Num Lock applied). Keypad keys are told apart by the
// keysym (Num Lock decides digit or navigation), all others by the base keysym (Shift does not
// change which key it is). The grey navigation keys, the right-hand Control and Alt, keypad
// Enter and Divide carry the extended bit; the keypad's navigation keys do not.
qmX11Key qmX11VirtualKey(uint32_t baseKeysym, uint32_t keysym);

// The text a keysym stands for when the keyboard lookup gave none (Unicode keysyms), else 0.
uint32_t qmX11KeysymCharacter(uint32_t keysym);

// The text the key's Windows key message would translate to, from the text X gave: Delete has
// none there (X gives DEL), and Tab is a tab also with Shift (X gives no text for the left tab
// that Shift makes of it). Every other key keeps X's text.
std::u32string qmX11WindowsKeyText(int virtualKey, bool control, const std::u32string& xText);
