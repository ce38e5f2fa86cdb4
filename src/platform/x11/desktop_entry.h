// The autostart desktop entry that starts the shell at logon.
#pragma once

#include <optional>
#include <string>

#include "platform/autostart.h"

namespace lumicrop::platform {

// The entry's text: its Exec line runs exactly `entry.exe`, with no argument, whatever characters the
// path holds; Icon and Comment as the session's other entries carry them (no Icon without an icon file).
// Nothing for a text that no entry can hold (a line break, or another control character).
std::optional<std::string> desktop_entry_text(const AutostartEntry& entry);

// $XDG_CONFIG_HOME/autostart/lumicrop.desktop
std::string autostart_entry_path();

}  // namespace lumicrop::platform
