#include "capture/toolbar_placement.h"

#include <gtest/gtest.h>

namespace lumicrop {
namespace {

TEST(ToolbarPlacement, Table) {
    constexpr int TW = 490, TH = 36;  // about the toolbar's real size
    const Rect hd{0, 0, 1920, 1080};
    // A monitor left of and above the primary one: the logical desktop starts at (-1920, -200).
    const Rect left_and_above{-1920, -200, 3840, 1280};
    struct Case {
        const char* name;
        Rect sel;  // overlay coordinates
        Rect desktop;
        int tw;
        DesktopPoint at;
    };
    const Case cases[] = {
        // Right edges line up: x = 899 - 490 + 1; 8 below the last row 499.
        {"below", {100, 100, 800, 400}, hd, TW, {410, 507}},
        {"below, to the overlay's last row", {100, 600, 800, 437}, hd, TW, {410, 1036 + 8}},
        {"one row more: above", {100, 600, 800, 438}, hd, TW, {410, 600 - TH - 8}},
        {"near the bottom: above", {100, 700, 800, 360}, hd, TW, {410, 656}},
        {"fits above exactly", {100, TH + 8, 800, 1036}, hd, TW, {410, 0}},
        {"fits neither: at the top", {100, TH + 7, 800, 1037}, hd, TW, {410, 0}},
        {"the whole height: at the top", {100, 0, 800, 1080}, hd, TW, {410, 0}},
        {"narrow at the left edge: x = 0, not below it", {10, 100, 200, 100}, hd, TW, {0, 207}},
        {"at the right edge: the right sides line up", {1500, 100, 420, 100}, hd, TW, {1920 - TW, 207}},
        {"wider than the overlay: starts left of it", {0, 0, 400, 100}, {0, 0, 400, 300}, TW, {400 - TW, 107}},
        // Overlay (2000, 300) is the desktop point (80, 100): the bar is 8 below the selection there too.
        {"negative origin, below", {2000, 300, 400, 200}, left_and_above, TW, {2399 - TW + 1 - 1920, 499 + 8 - 200}},
        {"negative origin, above",
         {2000, 1200, 400, 60},
         left_and_above,
         TW,
         {2399 - TW + 1 - 1920, 1200 - TH - 8 - 200}},
        {"negative origin, left clamp", {5, 300, 100, 100}, left_and_above, TW, {-1920, 399 + 8 - 200}},
        {"negative origin, at the top", {2000, 0, 400, 1280}, left_and_above, TW, {2399 - TW + 1 - 1920, -200}},
    };
    for (const Case& c : cases) {
        const DesktopPoint at = toolbar_position(c.sel, c.tw, TH, c.desktop);
        EXPECT_EQ(at.x, c.at.x) << c.name;
        EXPECT_EQ(at.y, c.at.y) << c.name;
    }
}

}  // namespace
}  // namespace lumicrop
