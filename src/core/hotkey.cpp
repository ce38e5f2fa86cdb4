/*
 * Translates between hotkey text and modifier bits with a key code. Parsing splits the text at
 * each plus sign and looks every token up, first among the modifiers and then among the keys; the
 * stricter check for a global hotkey builds on that result.
 */
#include "core/hotkey.h"

#include <array>
#include <cctype>
#include <utility>

namespace lumicrop {

// Filled during static initialization, so initializers of globals in other source files must not
// rely on it.
const std::map<std::string, unsigned, std::less<>> VK_MAP = [] {
    std::map<std::string, unsigned, std::less<>> map;
    for (char c = 'A'; c <= 'Z'; ++c) map[std::string(1, c)] = static_cast<unsigned>(c);
    for (char c = '0'; c <= '9'; ++c) map[std::string(1, c)] = static_cast<unsigned>(c);
    // F1 gives 112 and F12 gives 123.
    for (unsigned n = 1; n <= 12; ++n) map["F" + std::to_string(n)] = 111 + n;
    return map;
}();

namespace {

constexpr std::array<std::pair<std::string_view, unsigned>, 7> MODIFIER_TOKENS{{
    {"CTRL", MOD_CONTROL},
    {"CONTROL", MOD_CONTROL},
    {"ALT", MOD_ALT},
    {"SHIFT", MOD_SHIFT},
    {"WIN", MOD_WIN},
    {"WINDOWS", MOD_WIN},
    {"META", MOD_WIN},
}};

std::string_view trim(std::string_view s) {
    // The cast matters: a negative char, as in UTF-8 text, is undefined behaviour for isspace.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// For "ctrl + alt+a" the tokens are CTRL, ALT and A, giving mods 2 | 1 = 3 and vk 65.
std::optional<HotkeyCode> hotkey_to_win32(std::string_view text) {
    HotkeyCode code;
    bool have_key = false;
    while (true) {
        std::size_t plus = text.find('+');
        std::string token = upper(trim(text.substr(0, plus)));
        // Empty tokens are skipped, so "Ctrl++A" reads as "Ctrl+A".
        if (!token.empty()) {
            bool matched = false;
            for (const auto& [name, bit] : MODIFIER_TOKENS) {
                if (token == name) {
                    code.mods |= bit;
                    matched = true;
                }
            }
            if (auto key = VK_MAP.find(token); !matched && key != VK_MAP.end()) {
                code.vk = key->second;  // the last key counts
                have_key = matched = true;
            }
            if (!matched) return std::nullopt;
        }
        // Without a further plus sign, the token just handled was the whole remaining text.
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    // Modifiers alone, such as "Ctrl+", are no hotkey.
    if (!have_key) return std::nullopt;
    return code;
}

bool takes_a_typed_key(const HotkeyCode& code) {
    const bool letter = code.vk >= 'A' && code.vk <= 'Z';
    const bool digit = code.vk >= '0' && code.vk <= '9';
    // Shift is left out of the test: Shift+A has mods 4, and 4 & (2 | 1 | 8) is 0, so it counts as
    // typed.
    return (letter || digit) && (code.mods & (MOD_CONTROL | MOD_ALT | MOD_WIN)) == 0;
}

std::optional<HotkeyCode> usable_hotkey(std::string_view text) {
    std::optional<HotkeyCode> code = hotkey_to_win32(text);
    if (code && takes_a_typed_key(*code)) return std::nullopt;
    return code;
}

std::string hotkey_to_text(unsigned mods, std::string_view key) {
    std::string text;
    // The order of this list fixes the order in the text: mods 3 with "A" gives "Ctrl+Alt+A"
    // however the user wrote it.
    for (auto [bit, name] :
         {std::pair{MOD_CONTROL, "Ctrl+"}, {MOD_ALT, "Alt+"}, {MOD_SHIFT, "Shift+"}, {MOD_WIN, "Win+"}})
        if (mods & bit) text += name;
    text += key;
    return text;
}

}  // namespace lumicrop
