// Hotkey text such as "Ctrl+Alt+A" and the Win32 modifier bits and virtual-key code it stands for.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumicrop {

inline constexpr unsigned MOD_ALT = 1;
inline constexpr unsigned MOD_CONTROL = 2;
inline constexpr unsigned MOD_SHIFT = 4;
inline constexpr unsigned MOD_WIN = 8;

// Key names (upper case) and their virtual-key codes: A-Z, 0-9, F1-F12.
extern const std::map<std::string, unsigned, std::less<>> VK_MAP;

struct HotkeyCode {
    unsigned mods = 0;
    unsigned vk = 0;

    friend bool operator==(const HotkeyCode&, const HotkeyCode&) = default;
};

// The modifier bits and key code of a hotkey text; nothing when the text is empty or invalid.
std::optional<HotkeyCode> hotkey_to_win32(std::string_view text);

// Whether the combination would take a character away from typing everywhere: a letter or digit
// without Ctrl, Alt or Win (Shift alone still types). F1-F12 alone type nothing.
bool takes_a_typed_key(const HotkeyCode& code);

// The code of a text that may serve as the global hotkey: it parses and takes no typed key.
std::optional<HotkeyCode> usable_hotkey(std::string_view text);

// The canonical text: Ctrl, Alt, Shift, Win as present, then `key` unchanged, joined by "+".
std::string hotkey_to_text(unsigned mods, std::string_view key);

}  // namespace lumicrop
