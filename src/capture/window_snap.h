// Selecting a window whole: the topmost window under the pointer, cut to the monitor the pointer is on.
//
// Plain arithmetic on image coordinates, no toolkit: tested without a display.
#pragma once

#include <optional>
#include <vector>

#include "capture/screen_table.h"

namespace lumicrop {

// The topmost of `windows` (topmost first) that holds the image pixel (x, y); none over the bare desktop.
std::optional<Rect> window_at(const std::vector<Rect>& windows, int x, int y);

// What a click at the image pixel (x, y) on screen `row` selects: the topmost window there cut to that
// screen; none over the bare desktop.
std::optional<Rect> window_snap(const std::vector<Rect>& windows, const ScreenTable& screens, int row, int x, int y);

}  // namespace lumicrop
