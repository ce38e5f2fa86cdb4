// Autostart registration: whether the shell starts when the user logs on.
#pragma once

#include <string>

namespace lumicrop {

// True when the autostart entry exists; false when it does not or cannot be read (logged).
bool get_autostart();

// Writes (true) or removes (false) the entry for the running executable; true when the system now holds
// what was asked. Logs "autostart -> True/False", or the failure, whose description `error` receives when
// given.
bool set_autostart(bool enable, std::string* error = nullptr);

}  // namespace lumicrop
