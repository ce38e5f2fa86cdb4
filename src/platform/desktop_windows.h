// The desktop's top-level windows as the user sees them at the frozen moment: what a click on the frozen
// screen can select whole.
#pragma once

#include <string>
#include <vector>

#include "image/pixels.h"

namespace lumicrop::platform {

// Where the desktop's (0, 0) (the primary monitor's top-left corner) lies in the system's own screen
// coordinates: the X root window's; on Windows the two are the same.
struct DesktopOrigin {
    int x = 0;
    int y = 0;
};

struct DesktopWindows {
    // Outer bounds (the window manager's frame included) in desktop coordinates, topmost first.
    std::vector<Rect> rects;
    // Why the list could not be read; empty when it was.
    std::string error;
};

// The visible top-level windows now, other than this process's own: not minimized, hidden, cloaked or
// merely tool windows, and of some size. Opens a display connection of its own, so any thread may call it.
DesktopWindows read_desktop_windows(DesktopOrigin origin);

}  // namespace lumicrop::platform
