// The resident shell: one per logon, a hidden window, the tray icon and the global hotkey.
#pragma once

namespace lumicrop {

// The shell mode; every way out is status 0, with the log saying why.
int run_shell();

}  // namespace lumicrop
