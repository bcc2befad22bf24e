#include "qmKeyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(KeySymbol, RulesInOrder) {
    struct Case {
        const char* name;
        int vk;
        bool extended;
        std::u32string text;
        uint32_t symbol;
    };
    const Case cases[] = {
        {"Backspace translates to its character", 8, false, U"\b", 8},
        {"Backspace without text uses the table", 8, false, U"", 0xFF08},
        {"keypad 5 with Num Lock off", 12, false, U"", 0xFF9D},
        {"keypad 7 digit", 103, false, U"7", 0xFFB7},
        {"keypad divide", 111, true, U"/", 0xFFAF},
        {"keypad page up", 33, false, U"", 0xFF9A},
        {"page up key", 33, true, U"", 0xFF55},
        {"keypad left", 37, false, U"", 0xFF96},
        {"left arrow", 37, true, U"", 0xFF51},
        {"keypad delete", 46, false, U"", 0xFF9F},
        {"delete key", 46, true, U"", 0xFFFF},
        {"keypad enter", 13, true, U"\r", 0xFF8D},
        {"return", 13, false, U"\r", 13},
        {"letter", 65, false, U"a", 'a'},
        {"two characters fall back to the table", 65, false, U"ab", 0},
        {"F3", 114, false, U"", 0xFFC0},
        {"F16", 127, false, U"", 0xFFCD},
        {"shift", 16, false, U"", 0xFFE1},
        {"num lock", 144, false, U"", 0xFF7F},
        {"unknown", 200, false, U"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qmKeySymbol(c.vk, c.extended, c.text), c.symbol) << c.name;
}

} // namespace
