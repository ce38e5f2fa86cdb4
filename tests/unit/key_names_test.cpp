// The hotkey field's key names: each virtual-key code that has a name gives it, every other code none, and
// the text of a press reads back as the same modifiers and key.
#include "settings/key_names.h"

#include <gtest/gtest.h>

#include "core/hotkey.h"

namespace lumicrop {
namespace {

TEST(KeyNames, OnlyLettersMainRowDigitsAndF1ToF12) {
    for (unsigned vk = 0; vk < 256; ++vk) {
        SCOPED_TRACE(vk);
        std::optional<std::string> name = key_name_of_vk(vk);
        if (vk >= 'A' && vk <= 'Z')
            EXPECT_EQ(name, std::string(1, static_cast<char>(vk)));
        else if (vk >= '0' && vk <= '9')
            EXPECT_EQ(name, std::string(1, static_cast<char>(vk)));
        else if (vk >= 112 && vk <= 123)
            EXPECT_EQ(name, "F" + std::to_string(vk - 111));
        else  // the keypad's digits (96-105), F13 (124), arrows, punctuation, lower-case codes
            EXPECT_EQ(name, std::nullopt);
    }
}

TEST(KeyNames, PressTextReadsBackAsTheSamePress) {
    for (unsigned mods = 0; mods < 16; ++mods)
        for (unsigned vk : {48u, 57u, 65u, 90u, 112u, 123u}) {
            std::optional<std::string> text = hotkey_text_of_press(mods, vk);
            ASSERT_TRUE(text);
            EXPECT_EQ(hotkey_to_win32(*text), (HotkeyCode{mods, vk})) << *text;
        }
    EXPECT_EQ(hotkey_text_of_press(MOD_CONTROL | MOD_ALT, 'A'), "Ctrl+Alt+A");
    EXPECT_EQ(hotkey_text_of_press(MOD_SHIFT, 116), "Shift+F5");
    EXPECT_EQ(hotkey_text_of_press(MOD_CONTROL, 97), std::nullopt) << "VK_NUMPAD1 has no name";
}

}  // namespace
}  // namespace lumicrop
