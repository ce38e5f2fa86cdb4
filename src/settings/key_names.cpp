#include "settings/key_names.h"

#include "core/hotkey.h"

namespace lumicrop {

std::optional<std::string> key_name_of_vk(unsigned vk) {
    // The key names backwards: each code has exactly one name.
    for (const auto& [name, code] : VK_MAP)
        if (code == vk) return name;
    return std::nullopt;
}

std::optional<std::string> hotkey_text_of_press(unsigned mods, unsigned vk) {
    std::optional<std::string> name = key_name_of_vk(vk);
    if (!name) return std::nullopt;
    return hotkey_to_text(mods, *name);
}

}  // namespace lumicrop
