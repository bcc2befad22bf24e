#include "qmKeyboard.h"

uint16_t qmKeyTableSymbol(int v) {
    if (v >= 96 && v <= 105) return uint16_t(0xFFB0 + (v - 96));  // keypad digits
    if (v >= 106 && v <= 111) return uint16_t(0xFFAA + (v - 106)); // keypad operators
    if (v >= 112 && v <= 127) return uint16_t(0xFFBE + (v - 112)); // F1 to F16
    switch (v) {
    case 8: return 0xFF08;   // Backspace
    case 9: return 0xFF09;   // Tab
    case 12: return 0xFF0B;  // Clear
    case 13: return 0xFF0D;  // Return
    case 16: return 0xFFE1;  // Shift
    case 17: return 0xFFE3;  // Control
    case 18: return 0xFFE9;  // Alt
    case 19: return 0xFF13;  // Pause
    case 20: return 0xFFE5;  // Caps Lock
    case 27: return 0xFF1B;  // Escape
    case 32: return 0x20;    // Space
    case 33: return 0xFF55;  // Page Up
    case 34: return 0xFF56;  // Page Down
    case 35: return 0xFF57;  // End
    case 36: return 0xFF50;  // Home
    case 37: return 0xFF51;  // Left
    case 38: return 0xFF52;  // Up
    case 39: return 0xFF53;  // Right
    case 40: return 0xFF54;  // Down
    case 41: return 0xFF60;  // Select
    case 42: return 0xFF61;  // Print
    case 43: return 0xFF62;  // Execute
    case 44: return 0xFF61;  // Print Screen
    case 45: return 0xFF63;  // Insert
    case 46: return 0xFFFF;  // Delete
    case 47: return 0xFF6A;  // Help
    case 144: return 0xFF7F; // Num Lock
    case 145: return 0xFF14; // Scroll Lock
    default: return 0;
    }
}

uint32_t qmKeySymbol(int v, bool extended, const std::u32string& text) {
    if (v >= 96 && v <= 105) return 0xFFB0 + uint32_t(v - 96);
    if (v >= 106 && v <= 111) return 0xFFAA + uint32_t(v - 106);
    if (!extended) {
        // Keypad keys with Num Lock off arrive as navigation keys without the extended bit.
        if (v == 12) return 0xFF9D;
        if (v >= 33 && v <= 35) return 0xFF9A + uint32_t(v - 33);
        if (v >= 36 && v <= 40) return 0xFF95 + uint32_t(v - 36);
        if (v == 45) return 0xFF9E;
        if (v == 46) return 0xFF9F;
    } else if (v == 13) {
        return 0xFF8D; // keypad Enter
    }
    if (text.size() == 1) return uint32_t(text[0]);
    return qmKeyTableSymbol(v);
}
