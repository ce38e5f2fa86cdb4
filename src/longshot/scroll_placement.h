// Where the long capture's windows go: plain arithmetic on rectangles, tested without a display.
#pragma once

#include <algorithm>

#include "image/pixels.h"

namespace lumicrop {

inline constexpr int SCROLL_PANEL_W = 96;  // the side panel's width, logical pixels
inline constexpr int SCROLL_PANEL_GAP = 14;
inline constexpr int SCROLL_PANEL_MIN_H = 240;
inline constexpr int SCROLL_PANEL_MAX_H = 640;
inline constexpr int SCROLL_PANEL_MARGIN = 8;  // kept free below the panel
inline constexpr int SCROLL_BORDER_OUT = 3;    // the frame window's edge outside the selection

// The frame window's rectangle on the logical desktop: the selection `sel` (overlay coordinates) grown by
// 3 pixels on every side, moved by the desktop's corner. Its frame is painted 1 to 3 pixels outside the
// selection and so never enters the grabbed frames.
inline Rect scroll_border_geometry(const Rect& sel, const Rect& desktop) {
    return {sel.left - SCROLL_BORDER_OUT + desktop.left, sel.top - SCROLL_BORDER_OUT + desktop.top,
            sel.width + 2 * SCROLL_BORDER_OUT, sel.height + 2 * SCROLL_BORDER_OUT};
}

// The side panel's rectangle on the logical desktop, beside the selection `sel` (overlay coordinates) on an
// overlay covering `desktop` (its corner may be negative, its size is the overlay's).
//
// As tall as the selection, within 240 to 640 pixels and the room below the selection's top; 14 pixels
// right of the selection, or left of it where it does not fit (at the overlay's left edge at the least);
// level with the selection's top, lifted where it would come within 8 pixels of the overlay's bottom.
// A selection as large as the overlay gets the panel over itself, inside the grabbed frames.
inline Rect scroll_panel_geometry(const Rect& sel, const Rect& desktop) {
    const int sel_right = sel.left + sel.width - 1;  // the selection's last column
    const int height = std::max(
        SCROLL_PANEL_MIN_H, std::min({SCROLL_PANEL_MAX_H, sel.height, desktop.height - sel.top - SCROLL_PANEL_MARGIN}));
    int x = sel_right + SCROLL_PANEL_GAP;
    if (x + SCROLL_PANEL_W > desktop.width) x = std::max(0, sel.left - SCROLL_PANEL_GAP - SCROLL_PANEL_W);
    const int y = std::max(0, std::min(sel.top, desktop.height - height - SCROLL_PANEL_MARGIN));
    return {x + desktop.left, y + desktop.top, SCROLL_PANEL_W, height};
}

}  // namespace lumicrop
