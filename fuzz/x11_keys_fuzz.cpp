// The X key translation: any pair of keysyms (and any text) gives a virtual-key code the key
// table can index and a key symbol, never a fault.
#include "qmKeyboard.h"
#include "qmX11Keys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    auto u32 = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    const uint32_t base = u32(0), keysym = u32(4);
    qmX11Key key = qmX11VirtualKey(base, keysym);
    if (key.virtualKey < 0 || key.virtualKey > 255) std::abort();
    std::u32string text;
    if (uint32_t c = qmX11KeysymCharacter(keysym)) {
        if (c > 0x10FFFF) std::abort();
        text.push_back(char32_t(c));
    }
    for (size_t i = 8; i + 4 <= size && text.size() < 4; i += 4) text.push_back(char32_t(u32(i)));
    volatile uint32_t symbol = qmKeySymbol(key.virtualKey, key.extended, text);
    (void)symbol;
    return 0;
}
