// Where the annotation toolbar goes: plain arithmetic on rectangles, so that it is tested without a display.
#pragma once

#include <algorithm>

#include "image/pixels.h"

namespace lumicrop {

// Gap between the selection and the toolbar, above or below it.
inline constexpr int TOOLBAR_GAP = 8;

struct DesktopPoint {
    int x = 0;
    int y = 0;

    friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// The toolbar's top-left corner on the logical desktop, for a toolbar of `tw` x `th` under the selection
// `sel` (overlay coordinates) on an overlay that covers `desktop` (the logical desktop: its corner may be
// negative, its size is the overlay's).
//
// The toolbar's right edge lines up with the selection's, kept inside the overlay (a toolbar wider than
// the overlay starts left of it). It goes 8 pixels below the selection; where it does not fit there, 8
// pixels above it; where it fits neither, at the overlay's top. The position is worked out in overlay
// coordinates and then moved by the desktop's corner, as every top-level window of the capture is.
inline DesktopPoint toolbar_position(const Rect& sel, int tw, int th, const Rect& desktop) {
    const int sel_right = sel.left + sel.width - 1;  // the selection's last column
    const int sel_bottom = sel.top + sel.height - 1;
    const int x = std::min(std::max(0, sel_right - tw + 1), desktop.width - tw);
    int y = sel_bottom + TOOLBAR_GAP;
    if (y + th > desktop.height) y = std::max(0, sel.top - th - TOOLBAR_GAP);
    return {x + desktop.left, y + desktop.top};
}

}  // namespace lumicrop
