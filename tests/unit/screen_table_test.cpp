// The capture's table of screens on the desktops users have: mixed scales, monitors left of and above the
// primary one, stacked, with gaps between them; and what a selection on each screen takes of the image.
#include "capture/screen_table.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lumicrop {

namespace {

struct Layout {
    const char* name;
    std::vector<ToolkitScreen> screens;   // as the toolkit lists them
    std::vector<SystemMonitor> monitors;  // as the system reports them
    Rect virtual_screen;                  // the grabbed rectangle, desktop coordinates
    std::vector<Rect> phys;               // expected: each row's pixels of the frozen image
};

Rect bounds_of(const std::vector<SystemMonitor>& monitors) {
    std::vector<Rect> rects;
    for (const SystemMonitor& m : monitors) rects.push_back(m.rect);
    return bounding_rect(rects);
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    // A laptop at 150 % with a monitor at 100 % on its right: the toolkit keeps the monitor's physical
    // corner, so its logical desktop has a gap the physical one does not.
    {
        std::vector<SystemMonitor> m{{"\\\\.\\DISPLAY1", {0, 0, 2880, 1800}, true},
                                     {"\\\\.\\DISPLAY2", {2880, 0, 1920, 1080}, false}};
        all.push_back(
            {"150 % + 100 %",
             {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1200}, 1.5, true}, {"\\\\.\\DISPLAY2", {2880, 0, 1920, 1080}, 1.0}},
             m,
             bounds_of(m),
             {{0, 0, 2880, 1800}, {2880, 0, 1920, 1080}}});
    }
    // A 125 % monitor left of the primary one: negative desktop coordinates, the image starts there.
    {
        std::vector<SystemMonitor> m{{"DP-1", {0, 0, 1920, 1080}, true}, {"DP-2", {-2560, -200, 2560, 1440}, false}};
        all.push_back({"125 % left of the primary",
                       {{"DP-1", {2560, 200, 1920, 1080}, 1.0, true}, {"DP-2", {0, 0, 2048, 1152}, 1.25}},
                       m,
                       bounds_of(m),
                       {{2560, 200, 1920, 1080}, {0, 0, 2560, 1440}}});
    }
    // Stacked: a 4K monitor at 200 % above the primary one; names the toolkit does not share with the
    // system, so the corners match them.
    {
        std::vector<SystemMonitor> m{{"eDP", {0, 0, 1920, 1080}, true}, {"HDMI", {0, -2160, 3840, 2160}, false}};
        all.push_back({"stacked, matched by corner",
                       {{"", {0, 2160, 1920, 1080}, 1.0, true}, {"", {0, 0, 1920, 1080}, 2.0}},
                       m,
                       bounds_of(m),
                       {{0, 2160, 1920, 1080}, {0, 0, 3840, 2160}}});
    }
    // A gap between two monitors at 100 %, the right one lower: the image holds the dead zone too.
    {
        std::vector<SystemMonitor> m{{"LEFT", {-1000, -120, 960, 1080}, false}, {"RIGHT", {0, 0, 1920, 1080}, true}};
        all.push_back({"gap and uneven",
                       {{"RIGHT", {1000, 120, 1920, 1080}, 1.0, true}, {"LEFT", {0, 0, 960, 1080}, 1.0}},
                       m,
                       {-1000, -120, 2920, 1200},
                       {{1000, 120, 1920, 1080}, {0, 0, 960, 1080}}});
    }
    return all;
}

TEST(ScreenTable, EachScreenShowsItsOwnPixels) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        const ScreenTable table = make_screen_table(layout.screens, layout.monitors, layout.virtual_screen);
        ASSERT_EQ(table.rows.size(), layout.phys.size());
        EXPECT_EQ(table.primary, 0);
        EXPECT_TRUE(table.notes.empty()) << table.notes.front();
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            EXPECT_EQ(table.rows[i].phys, layout.phys[i]) << "row " << i;
            EXPECT_EQ(table.rows[i].logical, layout.screens[i].logical);
            // The window's logical size at the screen's scale is the screen's physical size.
            EXPECT_NEAR(table.rows[i].logical.width * table.rows[i].scale, layout.phys[i].width, 1);
        }
    }
}

TEST(ScreenTable, SelectionsTakeThePixelsUnderThem) {
    struct Case {
        const char* layout;
        int row;
        Rect sel;       // the screen's local coordinates
        Rect expected;  // image coordinates
    };
    const Case cases[] = {
        // 150 %: corner rounded down, size truncated, each on its own.
        {"150 % + 100 %", 0, {101, 51, 400, 301}, {151, 76, 600, 451}},
        {"150 % + 100 %", 1, {100, 50, 400, 300}, {2980, 50, 400, 300}},
        {"150 % + 100 %", 1, {1800, 1000, 400, 300}, {4680, 1000, 120, 80}},  // cut at the monitor's edge
        {"125 % left of the primary", 1, {8, 8, 101, 20}, {10, 10, 126, 25}},
        {"125 % left of the primary", 0, {0, 0, 1920, 1080}, {2560, 200, 1920, 1080}},
        {"stacked, matched by corner", 1, {960, 540, 100, 100}, {1920, 1080, 200, 200}},
        {"gap and uneven", 1, {100, 900, 601, 171}, {100, 900, 601, 171}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " row " + std::to_string(c.row));
        for (const Layout& layout : layouts()) {
            if (std::string(layout.name) != c.layout) continue;
            const ScreenTable table = make_screen_table(layout.screens, layout.monitors, layout.virtual_screen);
            const Rect image{0, 0, layout.virtual_screen.width, layout.virtual_screen.height};
            EXPECT_EQ(selection_to_image(c.sel, table.rows[c.row], intersected(table.group_bounds(c.row), image)),
                      c.expected);
        }
    }
}

// A selection kept in image pixels names its logical rectangle again: exactly the one it came from, at every
// scale the toolkit gives (products such as 3 x 1.1 land a hair under the whole number they mean).
TEST(ScreenTable, ImageRectanglesOfSelectionsGiveTheirSelectionsBack) {
    for (double scale : {1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
        SCOPED_TRACE(scale);
        const ScreenRow row{"", {0, 0, 4000, 3000}, {-300, 120, 12000, 9000}, scale};
        const Rect everything{-100000, -100000, 200000, 200000};
        for (int x : {-251, -1, 0, 1, 2, 3, 7, 101, 1919})
            for (int w : {1, 2, 3, 4, 5, 101, 1080}) {
                const Rect sel{x, x / 2, w, w + 1};
                EXPECT_EQ(image_to_selection(selection_to_image(sel, row, everything), row), sel);
            }
    }
    // One physical pixel further at 200 %: half a logical pixel, named by the next whole one.
    const ScreenRow hidpi{"", {0, 0, 960, 540}, {0, 0, 1920, 1080}, 2.0};
    EXPECT_EQ(image_to_selection({101, 100, 201, 200}, hidpi), (Rect{51, 50, 101, 100}));
}

TEST(ScreenTable, PointsMapThroughEachScreensScale) {
    const Layout layout = layouts()[0];  // 150 % + 100 %
    const ScreenTable table = make_screen_table(layout.screens, layout.monitors, layout.virtual_screen);
    const ScreenRow &laptop = table.rows[0], &monitor = table.rows[1];
    const PointF image = local_to_image(laptop, {1919.5, 10});
    EXPECT_DOUBLE_EQ(image.x, 2879.25);
    const PointF there = map_local(laptop, monitor, {2000, 100});  // right of the laptop's window
    EXPECT_DOUBLE_EQ(there.x, 120);
    EXPECT_DOUBLE_EQ(there.y, 150);
    const RectF local = image_rect_to_local(monitor, {2880, 0, 1920, 1080});
    EXPECT_DOUBLE_EQ(local.left, 0);
    EXPECT_DOUBLE_EQ(local.width, 1920);
    EXPECT_EQ(table.row_at({3000, 500}), 1);
    EXPECT_EQ(table.row_at({3000, 1500}), 0);  // below the monitor: the laptop is nearer
    EXPECT_EQ(table.row_most_covered({2800, 0, 400, 100}, 0), 1);
}

TEST(ScreenTable, SelectionsSpanScreensOfOneScaleThatTouch) {
    std::vector<SystemMonitor> monitors{{"A", {0, 0, 1920, 1080}, true},
                                        {"B", {1920, 0, 1920, 1080}, false},
                                        {"C", {3840, 0, 1920, 1080}, false},
                                        {"D", {0, 1080, 1920, 1080}, false},
                                        {"E", {6000, 0, 1920, 1080}, false}};
    // A and B at 200 %, C at 100 % beside B, D at 200 % under A, E at 200 % apart from the others.
    std::vector<ToolkitScreen> screens{{"A", {0, 0, 960, 540}, 2, true},
                                       {"B", {1920, 0, 960, 540}, 2},
                                       {"C", {3840, 0, 1920, 1080}, 1},
                                       {"D", {0, 1080, 960, 540}, 2},
                                       {"E", {6000, 0, 960, 540}, 2}};
    const ScreenTable table = make_screen_table(screens, monitors, bounds_of(monitors));
    EXPECT_EQ(table.group_of(0), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(table.group_of(2), std::vector<int>{2});
    EXPECT_EQ(table.group_of(4), std::vector<int>{4});
    EXPECT_EQ(table.group_bounds(1), (Rect{0, 0, 3840, 2160}));
    // A drag from A into B: A's coordinates go on past its edge at A's scale.
    EXPECT_EQ(selection_to_image({900, 100, 200, 50}, table.rows[0], table.group_bounds(0)),
              (Rect{1800, 200, 400, 100}));
}

TEST(ScreenTable, WhatDoesNotMatchIsNotedAndStillMapped) {
    // The toolkit lists a screen the system does not report (mapped from its logical geometry), and the
    // system a monitor the toolkit does not list.
    const std::vector<SystemMonitor> monitors{{"A", {0, 0, 1920, 1080}, true}, {"GHOST", {5000, 0, 800, 600}, false}};
    const std::vector<ToolkitScreen> screens{{"A", {0, 0, 960, 540}, 2, true}, {"NEW", {1920, 0, 640, 360}, 2}};
    const ScreenTable table = make_screen_table(screens, monitors, {0, 0, 5800, 1080});
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1].phys, (Rect{1920, 0, 1280, 720}));
    ASSERT_EQ(table.notes.size(), 2u);
    EXPECT_EQ(table.notes[0],
              "capture: screen NEW is not among the system's monitors; mapped from its logical geometry to "
              "(1920,0) 1280x720");
    EXPECT_EQ(table.notes[1],
              "capture: monitor GHOST (5000,0) 800x600 has no screen in the toolkit; no overlay covers it");

    const ScreenTable none = make_screen_table({}, monitors, {0, 0, 5800, 1080});
    ASSERT_EQ(none.rows.size(), 1u);
    EXPECT_EQ(none.rows[0].phys, (Rect{0, 0, 5800, 1080}));
    EXPECT_EQ(none.rows[0].scale, 1.0);
}

TEST(ScreenTable, OneMonitorKeepsTheSingleScale) {
    const ScreenTable table = make_screen_table({{"screen", {0, 0, 960, 540}, 2, true}},
                                                {{"screen", {0, 0, 1920, 1080}, true}}, {0, 0, 1920, 1080});
    // Corner and size scaled on their own, as a single ratio would: (100, 100) 401 x 301 is 802 x 602.
    EXPECT_EQ(selection_to_image({100, 100, 401, 301}, table.rows[0], {0, 0, 1920, 1080}), (Rect{200, 200, 802, 602}));
    EXPECT_EQ(selection_to_image({950, 530, 100, 100}, table.rows[0], {0, 0, 1920, 1080}), (Rect{1900, 1060, 20, 20}));
}

}  // namespace
}  // namespace lumicrop
