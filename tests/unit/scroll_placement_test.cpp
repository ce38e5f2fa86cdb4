#include "longshot/scroll_placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace lumicrop {

namespace {

TEST(ScrollPanelPlacement, Table) {
    const Rect hd{0, 0, 1920, 1080};
    // A monitor left of and above the primary one: the logical desktop starts at (-1920, -200).
    const Rect left_and_above{-1920, -200, 3840, 1280};
    struct Case {
        const char* name;
        Rect sel;  // overlay coordinates
        Rect desktop;
        Rect panel;  // logical desktop
    };
    const Case cases[] = {
        {"right of the selection, as tall", {100, 100, 400, 300}, hd, {513, 100, 96, 300}},
        {"touching the right edge: left of it, at least 240 tall", {1500, 200, 420, 100}, hd, {1390, 200, 96, 240}},
        {"low: lifted to end 8 above the bottom", {100, 900, 400, 170}, hd, {513, 832, 96, 240}},
        {"the whole overlay: over the selection, at most 640", {0, 0, 1920, 1080}, hd, {0, 0, 96, 640}},
        {"fits right exactly", {100, 100, 1711, 300}, hd, {1824, 100, 96, 300}},
        {"one column more: left, at the left edge", {100, 100, 1712, 300}, hd, {0, 100, 96, 300}},
        {"taller than 640: 640", {100, 10, 400, 1000}, hd, {513, 10, 96, 640}},
        {"the room below the top bounds the height", {100, 600, 400, 500}, hd, {513, 600, 96, 472}},
        // Overlay (2000, 300) is the desktop point (80, 100): the panel flanks the selection there too.
        {"negative origin, right", {2000, 300, 400, 300}, left_and_above, {2413 - 1920, 300 - 200, 96, 300}},
        {"negative origin, left", {3500, 300, 340, 300}, left_and_above, {3390 - 1920, 100, 96, 300}},
        {"negative origin, lifted", {100, 1200, 400, 80}, left_and_above, {513 - 1920, 1032 - 200, 96, 240}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scroll_panel_geometry(c.sel, c.desktop), c.panel) << c.name;
    }
}

// A region as wide as its screen, the ordinary case of a maximised window: the panel goes under or over it,
// else onto another screen at the edge facing it, and never over the region while there is room elsewhere.
TEST(ScrollPanelPlacement, NoRoomBeside) {
    const Rect hd{0, 0, 1920, 1080};
    const Rect right_screen{1920, 0, 1280, 720}, left_screen{-1280, 100, 1280, 720};
    struct Case {
        const char* name;
        Rect sel;
        std::vector<Rect> others;
        Rect panel;
    };
    const Case cases[] = {
        {"under it, lined up with its right edge", {0, 100, 1920, 500}, {}, {1824, 614, 96, 458}},
        {"over it", {0, 500, 1920, 570}, {}, {1824, 8, 96, 478}},
        {"on the screen to the right, at its left edge", {0, 20, 1920, 1040}, {right_screen}, {1928, 20, 96, 640}},
        {"on the screen to the left, at its right edge", {0, 20, 1920, 1040}, {left_screen}, {-104, 108, 96, 640}},
        {"a screen too small is passed over",
         {0, 20, 1920, 1040},
         {{1920, 0, 90, 720}, right_screen},
         {1928, 20, 96, 640}},
        {"nowhere: over the region", {0, 20, 1920, 1040}, {}, {0, 20, 96, 640}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scroll_panel_geometry(c.sel, hd, c.others), c.panel) << c.name;
    }
}

TEST(ScrollBorderPlacement, ThreePixelsOutsideTheSelectionOnTheDesktop) {
    EXPECT_EQ(scroll_border_geometry({100, 100, 400, 300}, {0, 0, 1920, 1080}), (Rect{97, 97, 406, 306}));
    EXPECT_EQ(scroll_border_geometry({2000, 300, 400, 300}, {-1920, -200, 3840, 1280}), (Rect{77, 97, 406, 306}));
}

// A panel that found no room anywhere stands over the region: the grab keeps to the wider part beside it.
TEST(ScrollPanelPlacement, RegionBesidePanel) {
    const Rect screen{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        Rect region, panel, grabbed;
    };
    const Case cases[] = {
        {"apart: the whole region", {0, 0, 800, 600}, {813, 0, 96, 600}, {0, 0, 800, 600}},
        {"touching is not covering", {0, 0, 800, 600}, {800, 0, 96, 600}, {0, 0, 800, 600}},
        {"over the left edge of the whole screen", screen, {0, 0, 96, 640}, {96, 0, 1824, 1080}},
        {"over the right edge", screen, {1824, 0, 96, 640}, {0, 0, 1824, 1080}},
        {"at 200 %: physical columns", {0, 0, 3840, 2160}, {0, 0, 192, 1280}, {192, 0, 3648, 2160}},
        {"a region offset on the desktop", {100, 50, 1000, 900}, {100, 60, 96, 640}, {196, 50, 904, 900}},
        {"hanging off the region's left", {100, 50, 1000, 900}, {50, 60, 96, 640}, {146, 50, 954, 900}},
        {"nothing left beside it: the region", {0, 0, 96, 700}, {0, 0, 96, 640}, {0, 0, 96, 700}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(region_beside_panel(c.region, c.panel), c.grabbed) << c.name;
    }
}

}  // namespace
}  // namespace lumicrop
