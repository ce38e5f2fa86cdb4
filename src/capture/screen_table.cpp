/*
 * Matches toolkit screens with system monitors to build one row for each screen, then answers
 * geometry questions from those rows. make_screen_table first settles which monitor belongs to
 * which screen, then writes the rows and notes on whatever found no partner. The ScreenTable
 * queries read the finished rows and compare rectangles in image coordinates. The conversion
 * functions need just a row's scale and physical corner, so they work for points outside that
 * screen too. EPSILON is shared by both rounding directions, which keeps selection_to_image and
 * image_to_selection consistent.
 */
#include "capture/screen_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumicrop {

namespace {

// Products of a coordinate and a scale such as 1.1 land a hair under the whole number they mean.
constexpr double EPSILON = 1e-9;

int right_of(const Rect& r) { return r.left + r.width; }
int bottom_of(const Rect& r) { return r.top + r.height; }

std::string rect_text(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ") " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Overlapping, or sharing a stretch of edge (a shared corner alone is not enough).
bool touch(const Rect& a, const Rect& b) {
    const int overlap_x = std::min(right_of(a), right_of(b)) - std::max(a.left, b.left);
    const int overlap_y = std::min(bottom_of(a), bottom_of(b)) - std::max(a.top, b.top);
    // Side by side screens at 0..1920 and 1920..3840 have overlap_x 0 and a positive overlap_y, so
    // they touch; a gap makes one overlap negative, and a shared corner makes both 0.
    return overlap_x >= 0 && overlap_y >= 0 && (overlap_x > 0 || overlap_y > 0);
}

// Zero inside and also on the right and bottom edges, which the screen's pixels do not include;
// row_at therefore tests containment separately.
double distance_to(const Rect& r, PointF p) {
    const double dx = std::max({static_cast<double>(r.left) - p.x, 0.0, p.x - right_of(r)});
    const double dy = std::max({static_cast<double>(r.top) - p.y, 0.0, p.y - bottom_of(r)});
    return std::hypot(dx, dy);
}

}  // namespace

Rect intersected(const Rect& a, const Rect& b) {
    const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const int right = std::min(right_of(a), right_of(b)), bottom = std::min(bottom_of(a), bottom_of(b));
    // Both sizes become 0 even if the rectangles overlap along one axis, so a caller may test
    // either one or the area.
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

ScreenTable make_screen_table(const std::vector<ToolkitScreen>& screens, const std::vector<SystemMonitor>& monitors,
                              const Rect& virtual_screen) {
    ScreenTable table;
    const Rect image{0, 0, virtual_screen.width, virtual_screen.height};
    // Guarantees at least one row, and lets the code below index screens[table.primary].
    if (screens.empty()) {
        table.rows.push_back({"", image, image, 1.0});
        table.notes.push_back("capture: the toolkit lists no screen; the whole image is one screen at scale 1");
        return table;
    }
    const auto primary = std::find_if(screens.begin(), screens.end(), [](const ToolkitScreen& s) { return s.primary; });
    table.primary = primary == screens.end() ? 0 : static_cast<int>(primary - screens.begin());

    // match[s] is the monitor index of screen s, or -1; taken keeps two screens from claiming the
    // same monitor, for instance when names or corners repeat.
    std::vector<int> match(screens.size(), -1);
    std::vector<bool> taken(monitors.size(), false);
    for (std::size_t s = 0; s < screens.size(); ++s) {
        for (std::size_t m = 0; m < monitors.size() && !screens[s].name.empty(); ++m) {
            if (!taken[m] && monitors[m].name == screens[s].name) {
                match[s] = static_cast<int>(m);
                taken[m] = true;
                break;
            }
        }
    }
    // Toolkit corners less this are desktop coordinates: taken from a pair matched by name, else from the
    // two primaries.
    int offset_x = screens[table.primary].logical.left, offset_y = screens[table.primary].logical.top;
    const auto named = std::find_if(match.begin(), match.end(), [](int m) { return m >= 0; });
    // With a toolkit corner at x 1920 and its named monitor at x 0, the offset is 1920, and it is
    // subtracted from every screen's corner.
    if (named != match.end()) {
        const ToolkitScreen& s = screens[named - match.begin()];
        offset_x = s.logical.left - monitors[*named].rect.left;
        offset_y = s.logical.top - monitors[*named].rect.top;
    } else {
        const auto sys_primary =
            std::find_if(monitors.begin(), monitors.end(), [](const SystemMonitor& m) { return m.primary; });
        if (sys_primary != monitors.end()) {
            offset_x -= sys_primary->rect.left;
            offset_y -= sys_primary->rect.top;
        }
    }
    // Runs after the whole name pass, so a corner match cannot take a monitor that another screen
    // claims by name. The match[s] < 0 condition skips matched screens and ends the search at the
    // first hit.
    for (std::size_t s = 0; s < screens.size(); ++s) {
        for (std::size_t m = 0; m < monitors.size() && match[s] < 0; ++m) {
            if (!taken[m] && monitors[m].rect.left == screens[s].logical.left - offset_x &&
                monitors[m].rect.top == screens[s].logical.top - offset_y) {
                match[s] = static_cast<int>(m);
                taken[m] = true;
            }
        }
    }

    for (std::size_t s = 0; s < screens.size(); ++s) {
        const ToolkitScreen& screen = screens[s];
        // Keeps the row's scale above zero, since image_to_local and image_to_selection divide by
        // it.
        const double scale = screen.scale > 0 ? screen.scale : 1.0;
        Rect desktop;
        if (match[s] >= 0) {
            desktop = monitors[match[s]].rect;
        } else {
            desktop = {screen.logical.left - offset_x, screen.logical.top - offset_y,
                       static_cast<int>(std::lround(screen.logical.width * scale)),
                       static_cast<int>(std::lround(screen.logical.height * scale))};
            table.notes.push_back("capture: screen " + screen.name +
                                  " is not among the system's monitors; mapped from " + "its logical geometry to " +
                                  rect_text(desktop));
        }
        // Moves the origin to the image's corner: with a virtual screen starting at x -1920, a
        // monitor at x -1920 gets 0 and one at x 0 gets 1920.
        const Rect phys{desktop.left - virtual_screen.left, desktop.top - virtual_screen.top, desktop.width,
                        desktop.height};
        table.rows.push_back({screen.name, screen.logical, phys, scale});
    }
    for (std::size_t m = 0; m < monitors.size(); ++m)
        if (!taken[m])
            table.notes.push_back("capture: monitor " + monitors[m].name + " " + rect_text(monitors[m].rect) +
                                  " has no screen in the toolkit; no overlay covers it");
    return table;
}

std::vector<int> ScreenTable::group_of(int row) const {
    std::vector<int> group{row};
    // The group grows while it is walked, so neighbours of neighbours are reached. The index stays
    // valid when push_back reallocates, and `a` refers into rows, which does not change.
    for (std::size_t i = 0; i < group.size(); ++i) {
        const ScreenRow& a = rows[group[i]];
        for (int j = 0; j < static_cast<int>(rows.size()); ++j) {
            const ScreenRow& b = rows[j];
            if (std::find(group.begin(), group.end(), j) == group.end() && std::abs(a.scale - b.scale) < EPSILON &&
                touch(a.phys, b.phys))
                group.push_back(j);
        }
    }
    return group;
}

Rect ScreenTable::group_bounds(int row) const {
    std::vector<Rect> rects;
    for (int i : group_of(row)) rects.push_back(rows[i].phys);
    return bounding_rect(rects);
}

int ScreenTable::row_at(PointF image_point) const {
    int best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const double d = distance_to(rows[i].phys, image_point);
        const Rect& r = rows[i].phys;
        const bool inside = image_point.x >= r.left && image_point.x < right_of(r) && image_point.y >= r.top &&
                            image_point.y < bottom_of(r);
        // A point at x 1920 between screens 0..1920 and 1920..3840 has distance 0 to the first but
        // is inside the second, which wins here. Where screens overlap, the earlier row wins.
        if (inside) return i;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

int ScreenTable::row_most_covered(const Rect& image_rect, int fallback) const {
    int best = fallback;
    std::int64_t best_area = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Rect common = intersected(rows[i].phys, image_rect);
        const std::int64_t area = static_cast<std::int64_t>(common.width) * common.height;
        // The strict comparison keeps the earlier row on equal areas and leaves the fallback when
        // nothing is shared.
        if (area > best_area) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

PointF local_to_image(const ScreenRow& row, PointF p) {
    return {p.x * row.scale + row.phys.left, p.y * row.scale + row.phys.top};
}

PointF image_to_local(const ScreenRow& row, PointF p) {
    return {(p.x - row.phys.left) / row.scale, (p.y - row.phys.top) / row.scale};
}

// Goes through image coordinates because the scales may differ: x 2220 on a screen at 0 with scale
// 1 is x 200 on a screen at 1920 with scale 1.5, from (2220 - 1920) / 1.5.
PointF map_local(const ScreenRow& from, const ScreenRow& to, PointF p) {
    return image_to_local(to, local_to_image(from, p));
}

RectF image_rect_to_local(const ScreenRow& row, const Rect& r) {
    const PointF corner = image_to_local(row, {static_cast<double>(r.left), static_cast<double>(r.top)});
    return {corner.x, corner.y, r.width / row.scale, r.height / row.scale};
}

int image_length(int logical, double scale) { return static_cast<int>(logical * scale + EPSILON); }

Rect selection_to_image(const Rect& sel, const ScreenRow& row, const Rect& bounds) {
    // Floor, not a plain cast, because a selection reaching past the window's left or top edge has
    // a negative corner: -3 at scale 1.5 is -4.5 and must become -5, where a cast would give -4.
    const int x = row.phys.left + static_cast<int>(std::floor(sel.left * row.scale + EPSILON));
    const int y = row.phys.top + static_cast<int>(std::floor(sel.top * row.scale + EPSILON));
    // Scaling the size by itself keeps it independent of position: width 3 at scale 1.5 is always
    // 4 before the cut.
    return intersected({x, y, image_length(sel.width, row.scale), image_length(sel.height, row.scale)}, bounds);
}

Rect image_to_selection(const Rect& image_rect, const ScreenRow& row) {
    // A corner rounded down and a size truncated came from the least whole number that scales to them.
    const auto logical = [&row](int image) { return static_cast<int>(std::ceil(image / row.scale - EPSILON)); };
    // At scale 1.5 an image width of 4 gives ceil(2.67) = 3, which scales back to 4, and a corner
    // offset of -5 gives -3. A width of 2 comes from no logical width; it gives 2, which scales to
    // 3.
    return {logical(image_rect.left - row.phys.left), logical(image_rect.top - row.phys.top), logical(image_rect.width),
            logical(image_rect.height)};
}

}  // namespace lumicrop
