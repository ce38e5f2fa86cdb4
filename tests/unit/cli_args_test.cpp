/*
 * Pins how command-line words become a capture request, in three stages that are tested apart.
 * parse_cli_args splits the words into a mode, the region's text and an output name; parse_region
 * turns that text into four numbers; clamp_region fits them into a monitor. A malformed rectangle
 * therefore passes the first stage and is refused by the second, while negative or huge numbers
 * pass the second and are put right by the third. The check for PNG names stands on its own.
 */
#include <gtest/gtest.h>

#include "modes/cli.h"

namespace lumicrop {
namespace {

using Mode = CliArgs::Mode;

TEST(CliArgs, ModeRegionAndOutput) {
    struct Case {
        std::vector<std::string> args;  // after the program
        Mode mode;
        std::string region;
        std::optional<std::string> output;
    };
    // Words before --cli are not read, so the leading "full" of the third row does not become the
    // mode. After it the order is fixed: mode, the rectangle for region, then -o with one
    // non-empty name. A rectangle or name that begins with a dash is taken as it stands. A Usage
    // result carries neither region nor output, even when a complete -o pair came before the word
    // that spoiled the line.
    const Case cases[] = {
        {{"--cli", "full"}, Mode::Full, "", {}},
        {{"--capture", "--cli", "full", "-o", "a b/c.png"}, Mode::Full, "", "a b/c.png"},
        {{"full", "--cli", "region", "1,2,3,4"}, Mode::Region, "1,2,3,4", {}},
        {{"--cli", "region", "a,b", "-o", "x.png"}, Mode::Region, "a,b", "x.png"},  // the rectangle is checked later
        {{"--cli", "region", "-5,0,9,9", "-o", "-x.png"}, Mode::Region, "-5,0,9,9", "-x.png"},
        // Other modes' flags belong to the dispatch, wherever they stand.
        {{"--cli", "--capture", "full", "-o", "x.png", "--settings"}, Mode::Full, "", "x.png"},
        // Usage errors: no mode, a mode in other letters, and anything loose.
        {{"--cli"}, Mode::Usage, "", {}},
        {{"--cli", "FULL"}, Mode::Usage, "", {}},
        {{"--cli", "-o", "x.png", "full"}, Mode::Usage, "", {}},
        {{"--cli", "full", "extra"}, Mode::Usage, "", {}},
        {{"--cli", "full", "-o"}, Mode::Usage, "", {}},
        {{"--cli", "full", "-o", ""}, Mode::Usage, "", {}},
        {{"--cli", "full", "-o", "first.png", "-o", "second.png"}, Mode::Usage, "", {}},
        {{"--cli", "full", "-o", "x.png", "extra"}, Mode::Usage, "", {}},
        {{"--cli", "full", "--cli", "region"}, Mode::Usage, "", {}},
        {{"--cli", "region"}, Mode::Usage, "", {}},
        {{"--cli", "region", "-o", "o.png", "1,2,3,4"}, Mode::Usage, "", {}},
        {{"--cli", "region", "1,2,3,4", "5,6,7,8"}, Mode::Usage, "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"lumicrop"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CliArgs got = parse_cli_args(argv);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.region, c.region);
        EXPECT_EQ(got.output, c.output);
    }
}

TEST(CliArgs, OnlyPngNames) {
    // Only the end of the last path component counts, in any letter case. A bare ".png" passes
    // too, although std::filesystem would report no extension for it.
    for (const char* name : {"x.png", "a b/c.PNG", "dir.jpg/x.Png", ".png"}) EXPECT_TRUE(is_png_name(name)) << name;
    for (const char* name : {"x.jpg", "x", "x.png.txt", "png", "x.pn", "dir.png/x"})
        EXPECT_FALSE(is_png_name(name)) << name;
}

TEST(CliArgs, RegionText) {
    struct Case {
        const char* text;
        std::optional<std::array<long long, 4>> values;
    };
    // Blanks and tabs may surround a number but not split it, and one sign may lead it. Numbers
    // too long for the type saturate at the limit instead of failing, and negative sizes are
    // accepted here.
    const Case cases[] = {
        {"100,100,50,50", std::array<long long, 4>{100, 100, 50, 50}},
        {" -20 , +7,\t0 ,-5", std::array<long long, 4>{-20, 7, 0, -5}},
        {"99999999999999999999999,-99999999999999999999,1,1",
         std::array<long long, 4>{REGION_VALUE_LIMIT, -REGION_VALUE_LIMIT, 1, 1}},
        {"1,2,3", std::nullopt},
        {"1,2,3,4,5", std::nullopt},
        {"a,b,c,d", std::nullopt},
        {"1,2,3,", std::nullopt},
        {"1,,3,4", std::nullopt},
        {"1.5,2,3,4", std::nullopt},
        {"1 2,3,4,5", std::nullopt},
        {"+,2,3,4", std::nullopt},
        {"0x10,2,3,4", std::nullopt},
        {"-o", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_region(c.text);
        // Must stop the test on a mismatch: the comparison below dereferences c.values, which is
        // empty in the refused rows.
        ASSERT_EQ(got.has_value(), c.values.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ((std::array<long long, 4>{got->x, got->y, got->w, got->h}), *c.values) << c.text;
        }
    }
}

TEST(CliArgs, ClampIntoThePrimaryMonitor) {
    const Rect hd{0, 0, 1920, 1080};
    struct Case {
        RegionSpec in;
        Rect monitor;
        Rect out;
    };
    // The origin is first held at least 8 pixels inside the far edges, then the size is held
    // between 8 and what is left. In the last row the monitor ends at 900 and 800: x 890 stays and
    // leaves a width of 10, y 795 moves back to 792 and leaves a height of 8. An origin before the
    // near edge is moved, not cut, so -20 with width 100 becomes 0 with width 100.
    const Case cases[] = {
        {{100, 100, 50, 50}, hd, {100, 100, 50, 50}},
        {{1900, 100, 50, 50}, hd, {1900, 100, 20, 50}},
        {{5000, 5000, 10, 10}, hd, {1912, 1072, 8, 8}},
        {{-20, -20, 100, 100}, hd, {0, 0, 100, 100}},
        {{10, 10, 0, -5}, hd, {10, 10, 8, 8}},
        {{0, 0, 1920, 1080}, hd, {0, 0, 1920, 1080}},
        {{0, 0, 99999, 99999}, hd, {0, 0, 1920, 1080}},
        {{REGION_VALUE_LIMIT, -REGION_VALUE_LIMIT, REGION_VALUE_LIMIT, 1}, hd, {1912, 0, 8, 8}},
        {{0, 0, 50, 50}, {100, 200, 800, 600}, {100, 200, 50, 50}},
        {{890, 795, 50, 50}, {100, 200, 800, 600}, {890, 792, 10, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clamp_region(c.in, c.monitor), c.out) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
}

}  // namespace
}  // namespace lumicrop
