// The hand-over from the settings window to the running shell: no toolkit types, so that it runs (and is
// tested) without the GUI toolkit.
#pragma once

namespace lumicrop {

// Asks the shell to read config.json again: posts the reload message to the shell's window, or to every
// top-level window when there is none. Logs "reload notified hwnd=..." with the window's handle or
// "None", or "notify reload failed: ..."; never fails otherwise. True when a running shell got the
// message, so that the new settings take effect now rather than when the shell starts.
bool notify_shell_reload();

}  // namespace lumicrop
