// The autostart desktop entry that starts the shell at logon.
#pragma once

#include <optional>
#include <string>

namespace lumicrop::platform {

// The entry's text for the executable at `exe`: its Exec line runs exactly that file, with no argument,
// whatever characters the path holds. Nothing for a path that no entry can hold (a line break, or
// another control character).
std::optional<std::string> desktop_entry_text(const std::string& exe, const std::string& name);

// $XDG_CONFIG_HOME/autostart/lumicrop.desktop
std::string autostart_entry_path();

}  // namespace lumicrop::platform
