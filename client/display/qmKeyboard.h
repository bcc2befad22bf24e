// Key symbols and modifier masks from what a key message carries (virtual-key code, extended-key
// bit, translated text), the same for every display backend.
#pragma once
#include <cstdint>
#include <string>

// Bits of the modifier mask sent with key and pointer events.
enum : uint32_t {
    qmModShift = 1,
    qmModCapsLock = 2,
    qmModControl = 4,
    qmModAlt = 8,
    qmModNumLock = 16,
    qmModScrollLock = 128,
};

// The key table: key symbol by virtual-key code (0 for codes without one).
uint16_t qmKeyTableSymbol(int virtualKey);

// Keypad and navigation keys first, then the translated text when it is exactly one character,
// then the key table.
uint32_t qmKeySymbol(int virtualKey, bool extended, const std::u32string& text);
