// One name for each X display, whatever spelling of it DISPLAY holds: the session of an X11 process, as
// the per-logon names (the lock files, the shell's window) are scoped.
#pragma once

#include <string>

namespace lumicrop::platform {

// The display that `name` (a value of DISPLAY) connects to, as libxcb reads it: the host, then ':' and
// the display number, without the screen. The local socket has no host ("unix" and "unix/" name it too),
// so ":1", ":1.0" and "unix:1" are all ":1"; a display reached over TCP keeps its host, so
// "localhost:10.0" (what ssh -X forwards) is "localhost:10", another display than ":10". Empty when
// `name` names no display that xcb could connect to.
std::string normal_display_name(const std::string& name);

}  // namespace lumicrop::platform
