// Hotkey text from a key press: the key named by its Windows virtual-key code, the held modifiers as
// Win32 modifier bits. No toolkit types.
#pragma once

#include <optional>
#include <string>

namespace lumicrop {

// The name of a virtual-key code in the hotkey text (A-Z, 0-9, F1-F12); nothing for any other key.
std::optional<std::string> key_name_of_vk(unsigned vk);

// The hotkey text of a press of key `vk` with modifier bits `mods`; nothing when the key has no name.
std::optional<std::string> hotkey_text_of_press(unsigned mods, unsigned vk);

}  // namespace lumicrop
