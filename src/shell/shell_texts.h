// What the shell shows: tooltip, balloon and About texts, the tray menu, and the cut that makes a text
// fit the system's fixed-size text fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_window.h"

namespace lumicrop {

// Menu command ids.
inline constexpr unsigned ID_SHOT = 1001;
inline constexpr unsigned ID_SETTINGS = 1002;
inline constexpr unsigned ID_FOLDER = 1003;
inline constexpr unsigned ID_EXIT = 1004;
inline constexpr unsigned ID_AUTOSTART = 1005;
inline constexpr unsigned ID_ABOUT = 1006;

// Room in the tray's text fields, in UTF-16 units, less the terminating zero.
inline constexpr std::size_t TIP_UNITS = 127;
inline constexpr std::size_t BALLOON_TEXT_UNITS = 255;
inline constexpr std::size_t BALLOON_TITLE_UNITS = 63;

// The longest start of a UTF-8 text that takes at most `units` UTF-16 units; a character is never split
// (one outside the basic plane takes two units, and goes whole or not at all).
std::string cut_utf16(std::string_view text, std::size_t units);

// The tooltip with the hotkey, and the one saying that the hotkey is taken.
std::string tooltip_text(std::string_view hotkey);
std::string tooltip_taken_text();
// The tooltip while the configured hotkey is not recognised (or would take a typed key).
std::string tooltip_unusable_text();
// The tooltip while the keyboard's current layout has no key for the hotkey.
std::string tooltip_no_key_text();

std::string showme_text(std::string_view hotkey);
std::string ready_text(std::string_view hotkey);
std::string hotkey_unparsable_text(std::string_view hotkey);
std::string hotkey_taken_text(std::string_view hotkey);
std::string hotkey_no_key_text(std::string_view hotkey);
std::string autostart_switched_text(bool on);
std::string open_folder_failed_text(std::string_view folder);
// The menu's autostart switch found config.json unreadable and changed nothing.
std::string autostart_config_unreadable_text(std::string_view config_file);

std::string about_title();
std::string about_text();

// The tray menu, its autostart entry ticked when `autostart` is on.
std::vector<platform::MenuItem> menu_items(bool autostart);

}  // namespace lumicrop
