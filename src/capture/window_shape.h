// The outline of the capture's small frameless windows (the toolbar, the toasts).
#pragma once

class QWidget;

namespace lumicrop {

// Cuts `window` to a rectangle with corners of `radius` (its own pixels), as its style sheet draws it.
// Outside the drawn corners a top-level window would show its unpainted background: black squares where
// no compositor blends it with what lies below. Call again whenever the size changes.
void round_window_corners(QWidget& window, int radius);

}  // namespace lumicrop
