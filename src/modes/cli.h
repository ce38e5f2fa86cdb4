// Headless command-line capture: "--cli full | --cli region x,y,w,h [-o out.png]".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/pixels.h"

namespace lumicrop {

inline constexpr char CLI_USAGE[] = "CLI_ERR usage: --cli full | --cli region x,y,w,h [-o out.png]";

// The mode's forms as the usage line states them: "--cli full | --cli region x,y,w,h [-o out.png]".
constexpr std::string_view cli_forms() {
    constexpr std::string_view usage = CLI_USAGE;
    return usage.substr(usage.find("--cli"));
}

struct CliArgs {
    enum class Mode { Full, Region, Usage };
    Mode mode = Mode::Usage;
    std::string region;                 // Region: the rectangle as typed
    std::optional<std::string> output;  // the path after "-o"
};

// Reads the mode's own arguments: everything after the first "--cli" of the whole command line, less
// the other modes' flags (the dispatch reads those wherever they stand). They must be exactly the mode,
// for "region" its rectangle, and at most one "-o" with a non-empty path; anything else is Usage.
CliArgs parse_cli_args(const std::vector<std::string>& argv);

// Whether `path` names a PNG file: the picture is written as PNG, whatever the name says.
bool is_png_name(std::string_view path);

// Region values beyond this magnitude, far outside any screen, are taken as this magnitude.
inline constexpr long long REGION_VALUE_LIMIT = 1'000'000'000'000'000;

// A region as typed.
struct RegionSpec {
    long long x = 0, y = 0, w = 0, h = 0;
};

// "x,y,w,h": exactly four decimal integers, each with an optional sign and blanks around it.
std::optional<RegionSpec> parse_region(std::string_view text);

// Moves and sizes the region to lie wholly inside `monitor`, at least 8 x 8 pixels.
Rect clamp_region(const RegionSpec& region, const Rect& monitor);

// Runs the mode; its line is written and the process ends at once with status 0 when the PNG was
// written, 1 on failure, 2 on a usage error.
int run_cli();

}  // namespace lumicrop
