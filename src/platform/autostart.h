// Starting the shell when the user logs on: the per-user Run value on Windows, an autostart desktop
// entry on Linux.
#pragma once

#include <string>
#include <string_view>

namespace lumicrop::platform {

struct AutostartEntry {
    std::string name;     // the Run value's name
    std::string title;    // the program's name as the desktop shows it
    std::string exe;      // started with no argument
    std::string icon;     // the program's icon file; empty when there is none
    std::string comment;  // one line on what the program does
};

// Whether the entry exists, whatever it holds. False with `error` when that cannot be told.
bool autostart_exists(const AutostartEntry& entry, bool& exists, std::string& error);

// Writes a whole file or nothing of it: the caller's one durable write, for an entry that is a file.
using WholeFileWriter = bool (*)(const std::string& path, std::string_view data, std::string& error);

// Writes the entry (replacing any earlier one) or removes it; an entry already missing counts as
// removed. False with `error` on failure, the entry then as it was.
bool autostart_write(const AutostartEntry& entry, bool enable, WholeFileWriter write_file, std::string& error);

}  // namespace lumicrop::platform
