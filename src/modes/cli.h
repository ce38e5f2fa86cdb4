// Headless command-line capture: "--cli full | --cli region x,y,w,h [-o out.png]".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/pixels.h"

namespace lumicrop {

inline constexpr char CLI_USAGE[] = "CLI_ERR usage: --cli full | --cli region x,y,w,h [-o out.png]";

struct CliArgs {
    enum class Mode { Full, Region, Usage };
    Mode mode = Mode::Usage;
    std::optional<std::string> region;  // the argument after "region", if any
    std::optional<std::string> output;  // the argument after the first "-o", unless missing or empty
};

// Reads the mode's own arguments: everything after the first "--cli" of the whole command line.
CliArgs parse_cli_args(const std::vector<std::string>& argv);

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
