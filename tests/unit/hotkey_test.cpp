/*
 * Checks the conversion between hotkey text and a modifier mask with a virtual-key code, and the
 * rule for which hotkeys are usable. Case tables pin parser and formatter separately; the last
 * test feeds the formatter's output to the parser, so both must agree on names and bits.
 */
#include <gtest/gtest.h>

#include "core/hotkey.h"

namespace lumicrop {
namespace {

TEST(Hotkey, TextToWin32) {
    struct Case {
        const char* text;
        std::optional<HotkeyCode> expected;
    };
    // Modifier bits add up: Alt 1, Ctrl 2, Shift 4, Win 8, so Ctrl+Shift+F5 gives 6. A repeated
    // modifier changes nothing, a later key replaces an earlier one, and one unknown part voids
    // the whole text.
    const Case cases[] = {
        {"Ctrl+Alt+A", HotkeyCode{3, 65}},
        {" ctrl + shift + f5 ", HotkeyCode{6, 116}},
        {"\tCtrl\t+\tB\t", HotkeyCode{2, 66}},
        {"Win+Shift+S", HotkeyCode{12, 83}},
        {"Control+Windows+0", HotkeyCode{10, 48}},
        {"Alt+Meta+F12", HotkeyCode{9, 123}},
        {"A", HotkeyCode{0, 65}},
        {"Ctrl+Ctrl+A", HotkeyCode{2, 65}},
        {"Ctrl+A+B", HotkeyCode{2, 66}},
        {"F1+ctrl", HotkeyCode{2, 112}},
        {"Ctrl+Alt", std::nullopt},
        {"Ctrl+Space", std::nullopt},
        {"Ctrl++", std::nullopt},
        {"Ctrl+A+Space", std::nullopt},
        {"F13", std::nullopt},
        {"F0", std::nullopt},
        {"", std::nullopt},
        {" + + ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hotkey_to_win32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Hotkey, OnlyCombinationsThatLeaveTypingAloneAreUsable) {
    struct Case {
        const char* text;
        bool usable;
    };
    // Letters and digits need Ctrl, Alt or Win, since Shift alone still types; function keys pass
    // without a modifier.
    const Case cases[] = {
        {"A", false},     {"Shift+A", false},  {"7", false},         {"shift+0", false},
        {"Ctrl+A", true}, {"Alt+Z", true},     {"Win+5", true},      {"Shift+Win+S", true},
        {"F1", true},     {"Shift+F12", true}, {"Ctrl+Alt+A", true}, {"Ctrl+Space", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usable_hotkey(c.text).has_value(), c.usable) << '"' << c.text << '"';
}

TEST(Hotkey, Win32ToText) {
    struct Case {
        unsigned mods;
        const char* key;
        const char* text;
    };
    // 18 is 16 + 2: the bit above the four modifiers leaves no trace in the text. The key name
    // keeps its case.
    const Case cases[] = {
        {3, "A", "Ctrl+Alt+A"}, {12, "S", "Shift+Win+S"}, {15, "F1", "Ctrl+Alt+Shift+Win+F1"},
        {0, "F5", "F5"},        {18, "B", "Ctrl+B"},      {2, "a", "Ctrl+a"},
    };
    for (const auto& c : cases) EXPECT_EQ(hotkey_to_text(c.mods, c.key), c.text) << c.mods << " " << c.key;
}

TEST(Hotkey, KeyTableHoldsLettersDigitsAndF1ToF12) {
    // 26 letters + 10 digits + 12 function keys.
    EXPECT_EQ(VK_MAP.size(), 48u);
    EXPECT_EQ(VK_MAP.at("Z"), 90u);
    EXPECT_EQ(VK_MAP.at("9"), 57u);
    EXPECT_EQ(VK_MAP.at("F12"), 123u);
}

TEST(Hotkey, EveryCanonicalTextConvertsBack) {
    for (const auto& [name, vk] : VK_MAP) {
        for (unsigned mods = 0; mods < 16; ++mods) {
            auto code = hotkey_to_win32(hotkey_to_text(mods, name));
            // Stops here on failure, as the next line dereferences the optional.
            ASSERT_TRUE(code) << hotkey_to_text(mods, name);
            EXPECT_EQ(*code, (HotkeyCode{mods, vk}));
        }
    }
}

}  // namespace
}  // namespace lumicrop
