// What a click on the frozen screen selects whole: the topmost window under it, cut to the monitor the
// click was on.
#include "capture/window_snap.h"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace lumicrop {

namespace {

// Topmost first: a dialog over an editor over a browser that reaches past the primary monitor's left edge.
const std::vector<Rect> WINDOWS{
    {300, 200, 200, 100},  // dialog
    {100, 100, 600, 400},  // editor
    {-500, 0, 1300, 900},  // browser, half on the monitor left of the primary one
};

// The primary monitor at 200 %, a monitor at 100 % left of it, in image coordinates (the image starts at the
// left monitor's corner, so the primary one lies at x = 1920).
ScreenTable two_monitors() {
    ScreenTable table;
    table.rows = {{"PRIMARY", {0, 0, 1920, 1080}, {1920, 0, 3840, 2160}, 2.0},
                  {"LEFT", {-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
    return table;
}

TEST(WindowAt, TheTopmostWindowHoldingThePixel) {
    struct Case {
        const char* what;
        int x, y;
        std::optional<Rect> window;
    };
    const Case cases[] = {
        {"on the dialog, over the editor and the browser", 350, 250, WINDOWS[0]},
        {"the dialog's first pixel", 300, 200, WINDOWS[0]},
        {"the dialog's last pixel", 499, 299, WINDOWS[0]},
        {"just right of the dialog: the editor", 500, 250, WINDOWS[1]},
        {"just below the dialog: the editor", 350, 300, WINDOWS[1]},
        {"the editor's last pixel", 699, 499, WINDOWS[1]},
        {"just past the editor: the browser", 700, 499, WINDOWS[2]},
        {"left of the desktop's corner: the browser", -10, 10, WINDOWS[2]},
        {"past the browser's right edge: bare desktop", 800, 10, std::nullopt},
        {"above everything", 10, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window_at(WINDOWS, c.x, c.y), c.window);
    }
    EXPECT_EQ(window_at({}, 0, 0), std::nullopt);
}

TEST(WindowSnap, TheWindowCutToTheMonitorOfTheClick) {
    // The same windows, moved into this table's image: the primary monitor's corner at (1920, 0).
    std::vector<Rect> windows = WINDOWS;
    for (Rect& w : windows) w.left += 1920;
    const ScreenTable table = two_monitors();
    struct Case {
        const char* what;
        int row, x, y;
        std::optional<Rect> selected;
    };
    const Case cases[] = {
        {"a window inside the monitor: all of it", 0, 2270, 250, Rect{2220, 200, 200, 100}},
        {"the browser clicked on the primary monitor: its part there", 0, 2000, 10, Rect{1920, 0, 800, 900}},
        {"the browser clicked on the left monitor: its part there", 1, 1500, 10, Rect{1420, 0, 500, 900}},
        {"bare desktop: nothing", 0, 3000, 1500, std::nullopt},
        {"no such screen: nothing", 2, 2270, 250, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window_snap(windows, table, c.row, c.x, c.y), c.selected);
    }
    // A window wholly past the monitor of the click (the pointer cannot be on it there) selects nothing.
    EXPECT_EQ(window_snap({{0, 0, 100, 100}}, table, 0, 50, 50), std::nullopt);
}

}  // namespace

}  // namespace lumicrop
