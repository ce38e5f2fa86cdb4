/*
 * Finds the first rectangle in a front-to-back list that holds a pixel and clips it to one
 * screen's rectangle.
 */
#include "capture/window_snap.h"

namespace lumicrop {

std::optional<Rect> window_at(const std::vector<Rect>& windows, int x, int y) {
    // Right and bottom edges are exclusive: left 0 with width 100 holds x from 0 to 99.
    for (const Rect& w : windows)
        if (x >= w.left && x < w.left + w.width && y >= w.top && y < w.top + w.height) return w;
    return std::nullopt;
}

std::optional<Rect> window_snap(const std::vector<Rect>& windows, const ScreenTable& screens, int row, int x, int y) {
    const std::optional<Rect> window = window_at(windows, x, y);
    if (!window || row < 0 || row >= static_cast<int>(screens.rows.size())) return std::nullopt;
    const Rect cut = intersected(*window, screens.rows[row].phys);
    if (cut.width <= 0 || cut.height <= 0) return std::nullopt;
    return cut;
}

}  // namespace lumicrop
