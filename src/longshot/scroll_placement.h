// Where the long capture's windows go: plain arithmetic on rectangles, tested without a display.
#pragma once

#include <algorithm>
#include <span>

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

// The side panel's rectangle on the logical desktop, beside the selection `sel` (local coordinates of the
// screen `desktop`, a rectangle of the logical desktop). `others` are the other screens that show none of
// the region, in logical desktop pixels.
//
// As tall as the selection, within 240 to 640 pixels and the room below the selection's top; 14 pixels
// right of the selection, or left of it where it does not fit; level with the selection's top, lifted
// where it would come within 8 pixels of the screen's bottom. Where neither side has room: under the
// selection, or over it, lined up with its right edge; else on another screen, near the selection's
// side. Only a selection that leaves room nowhere gets the panel over itself.
inline Rect scroll_panel_geometry(const Rect& sel, const Rect& desktop, std::span<const Rect> others = {}) {
    const auto at = [&desktop](int x, int y, int height) {
        return Rect{x + desktop.left, y + desktop.top, SCROLL_PANEL_W, height};
    };
    const int sel_right = sel.left + sel.width - 1;  // the selection's last column
    const int sel_bottom = sel.top + sel.height - 1;
    const int height = std::max(
        SCROLL_PANEL_MIN_H, std::min({SCROLL_PANEL_MAX_H, sel.height, desktop.height - sel.top - SCROLL_PANEL_MARGIN}));
    const int y = std::max(0, std::min(sel.top, desktop.height - height - SCROLL_PANEL_MARGIN));
    const int right = sel_right + SCROLL_PANEL_GAP;
    if (right + SCROLL_PANEL_W <= desktop.width) return at(right, y, height);
    const int left = std::max(0, sel.left - SCROLL_PANEL_GAP - SCROLL_PANEL_W);
    if (left + SCROLL_PANEL_W <= sel.left) return at(left, y, height);

    const int aligned = std::clamp(sel_right + 1 - SCROLL_PANEL_W, 0, std::max(0, desktop.width - SCROLL_PANEL_W));
    const int room_below = desktop.height - SCROLL_PANEL_MARGIN - (sel_bottom + 1 + SCROLL_PANEL_GAP);
    if (room_below >= SCROLL_PANEL_MIN_H)
        return at(aligned, sel_bottom + 1 + SCROLL_PANEL_GAP, std::min(SCROLL_PANEL_MAX_H, room_below));
    const int room_above = sel.top - SCROLL_PANEL_GAP - SCROLL_PANEL_MARGIN;
    if (room_above >= SCROLL_PANEL_MIN_H) {
        const int h = std::min(SCROLL_PANEL_MAX_H, room_above);
        return at(aligned, sel.top - SCROLL_PANEL_GAP - h, h);
    }

    for (const Rect& other : others) {
        if (other.width < SCROLL_PANEL_W + 2 * SCROLL_PANEL_MARGIN ||
            other.height < SCROLL_PANEL_MIN_H + 2 * SCROLL_PANEL_MARGIN)
            continue;
        const int h = std::min(height, other.height - 2 * SCROLL_PANEL_MARGIN);
        const int oy = std::clamp(desktop.top + y, other.top + SCROLL_PANEL_MARGIN,
                                  other.top + other.height - h - SCROLL_PANEL_MARGIN);
        // At the edge that faces the selection's screen.
        const bool on_the_left = other.left + other.width <= desktop.left;
        const int ox = on_the_left ? other.left + other.width - SCROLL_PANEL_MARGIN - SCROLL_PANEL_W
                                   : other.left + SCROLL_PANEL_MARGIN;
        return {ox, oy, SCROLL_PANEL_W, h};
    }
    return at(left, y, height);
}

// What a long capture grabs of `region` when the panel (`panel`, the same coordinates) found no room
// outside it and stands over it: the wider part beside the panel, so that the panel and its buttons
// never enter the image. The region itself when the two do not meet, or when nothing is left beside the
// panel.
inline Rect region_beside_panel(const Rect& region, const Rect& panel) {
    const int region_right = region.left + region.width, panel_right = panel.left + panel.width;
    const bool meet = panel.left < region_right && region.left < panel_right &&
                      panel.top < region.top + region.height && region.top < panel.top + panel.height;
    if (!meet) return region;
    const int left_width = panel.left - region.left;
    const int right_width = region_right - panel_right;
    if (left_width <= 0 && right_width <= 0) return region;
    if (right_width >= left_width) return {panel_right, region.top, right_width, region.height};
    return {region.left, region.top, left_width, region.height};
}

}  // namespace lumicrop
