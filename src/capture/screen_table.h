// The capture's table of screens, made once at the frozen moment: for each screen, where the toolkit puts
// it (logical pixels) and which pixels of the frozen image it shows (physical pixels). Every mapping between
// what the user points at and the frozen image goes through it.
//
// The toolkit keeps each screen's physical top-left corner as its logical one and divides only the size by
// the screen's scale, so with several monitors the logical desktop is not the physical one over one ratio:
// the two are matched screen by screen, from what the system reports of its monitors. Each screen's overlay
// window has that screen's logical coordinates, origin at its top-left corner ("local" coordinates); a
// point p of it is the image point p · scale + the screen's physical corner. That rule also holds past the
// window's edges, which is how a selection spans screens of the same scale that touch.
//
// Plain arithmetic, no toolkit: tested without a display.
#pragma once

#include <string>
#include <vector>

#include "image/pixels.h"

namespace lumicrop {

// A screen as the toolkit lists it: name, geometry in logical desktop pixels, device pixel ratio.
struct ToolkitScreen {
    std::string name;
    Rect logical;
    double scale = 1.0;
    bool primary = false;
};

// A monitor as the system reports it: name and rectangle in physical desktop coordinates (the primary
// monitor's corner at (0, 0)).
struct SystemMonitor {
    std::string name;
    Rect rect;
    bool primary = false;
};

struct ScreenRow {
    std::string name;
    Rect logical;  // logical desktop pixels: where the toolkit places windows on this screen
    Rect phys;     // image coordinates: the pixels of the frozen image this screen shows
    double scale = 1.0;
};

struct PointF {
    double x = 0;
    double y = 0;
};

struct RectF {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct ScreenTable {
    std::vector<ScreenRow> rows;  // in the toolkit's order
    int primary = 0;              // the row of the toolkit's primary screen
    // What did not match, one log line each (a screen the system does not report, or the reverse).
    std::vector<std::string> notes;

    // Rows that share a scale and touch or overlap, joined transitively: a selection may span them.
    std::vector<int> group_of(int row) const;
    // The bounding rectangle of group_of(row) in image coordinates.
    Rect group_bounds(int row) const;
    // The row whose screen holds the image point, else the nearest one.
    int row_at(PointF image_point) const;
    // The row whose screen shares most pixels with `image_rect`; `fallback` when none does.
    int row_most_covered(const Rect& image_rect, int fallback) const;
};

// Matches the toolkit's screens with the system's monitors: by name first, then by corner (the toolkit's
// corners less its primary screen's corner are desktop coordinates); a screen with no monitor gets its
// logical size times its scale. `virtual_screen` is the grabbed rectangle (desktop coordinates), whose
// corner is the image's. An empty toolkit list gives one row for the whole image at scale 1.
ScreenTable make_screen_table(const std::vector<ToolkitScreen>& screens, const std::vector<SystemMonitor>& monitors,
                              const Rect& virtual_screen);

// A point of row `from`'s local coordinates in row `to`'s local coordinates.
PointF map_local(const ScreenRow& from, const ScreenRow& to, PointF p);
// A point of the row's local coordinates in image coordinates, and back.
PointF local_to_image(const ScreenRow& row, PointF p);
PointF image_to_local(const ScreenRow& row, PointF p);
// An image rectangle in the row's local coordinates.
RectF image_rect_to_local(const ScreenRow& row, const Rect& r);

// A selection `sel` in row's local coordinates as a rectangle of the image: the corner and the size
// scaled separately (the corner rounded down, the size truncated), then cut to `bounds`. Empty (width or
// height 0) when nothing is left.
Rect selection_to_image(const Rect& sel, const ScreenRow& row, const Rect& bounds);

// The inverse of selection_to_image (before the cut), in whole logical pixels: the rectangle of the row's
// local coordinates whose image rectangle `image_rect` is, exactly, for any that one came from (at scales
// of 1 and more); for one that no logical rectangle gives, the nearest such.
Rect image_to_selection(const Rect& image_rect, const ScreenRow& row);
// A length of logical pixels in image pixels as selection_to_image takes it: truncated.
int image_length(int logical, double scale);

// The intersection of two rectangles; width and height 0 when they do not meet.
Rect intersected(const Rect& a, const Rect& b);

}  // namespace lumicrop
