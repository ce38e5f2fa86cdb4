// The command-line capture's argument reading, region text and clamping, on arbitrary argument lists,
// texts, regions and monitors. Properties:
//   - a list that is not a usage error is exactly what it was read as: the mode, the rectangle of
//     "region", and "-o" with a non-empty path, once at most, other modes' flags aside; arguments
//     before the first "--cli" change nothing;
//   - a region text that parses holds values within REGION_VALUE_LIMIT, written back it parses to the
//     same values, and blanks around its pieces change nothing;
//   - on a monitor of at least 8 x 8 the clamped rectangle lies wholly inside the monitor, is at least
//     8 x 8, leaves a region that already fits unchanged, and clamping it again changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "modes/cli.h"

namespace {

using namespace lumicrop;
using lumicrop::fuzz::printable;

std::string show(const RegionSpec& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

std::string show(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ") " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

bool same(const std::optional<RegionSpec>& a, const std::optional<RegionSpec>& b) {
    if (!a || !b) return !a && !b;
    return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

bool same(const CliArgs& a, const CliArgs& b) {
    return a.mode == b.mode && a.region == b.region && a.output == b.output;
}

void check_args(const std::vector<std::string>& argv) {
    const CliArgs args = parse_cli_args(argv);
    auto cli = argv.size() > 1 ? std::find(argv.begin() + 1, argv.end(), "--cli") : argv.end();
    std::string listed;
    for (const auto& a : argv) listed += "[" + printable(a) + "] ";
    if (args.mode == CliArgs::Mode::Usage) {
        FUZZ_CHECK(args.region.empty() && !args.output, "usage error with values from " + listed);
    } else {
        FUZZ_CHECK(cli != argv.end(), "no --cli in " + listed);
        std::vector<std::string> own;
        for (auto a = cli + 1; a != argv.end(); ++a)
            if (*a != "--bench" && *a != "--capture" && *a != "--settings") own.push_back(*a);
        std::vector<std::string> read_as{args.mode == CliArgs::Mode::Full ? "full" : "region"};
        if (args.mode == CliArgs::Mode::Region) read_as.push_back(args.region);
        if (args.output) {
            FUZZ_CHECK(!args.output->empty(), "empty output from " + listed);
            read_as.insert(read_as.end(), {"-o", *args.output});
        }
        FUZZ_CHECK(own == read_as, "loose arguments accepted in " + listed);
    }
    if (cli == argv.end()) return;
    // Whatever stands before the first "--cli" is not the mode's business.
    std::vector<std::string> prefixed{argv[0], "region", "-o", "x.png", "full"};
    prefixed.insert(prefixed.end(), argv.begin() + 1, argv.end());
    FUZZ_CHECK(same(parse_cli_args(prefixed), args), "arguments before --cli changed the result of " + listed);
}

void check_region_text(const std::string& text) {
    const auto region = parse_region(text);
    std::string blanked = " \t";
    for (char c : text) blanked += c == ',' ? std::string(" \t,\v ") : std::string(1, c);
    blanked += "\n ";
    FUZZ_CHECK(same(parse_region(blanked), region), "blanks changed the result for " + printable(text));
    if (!region) return;
    for (long long v : {region->x, region->y, region->w, region->h})
        FUZZ_CHECK(v >= -REGION_VALUE_LIMIT && v <= REGION_VALUE_LIMIT, printable(text) + " gave " + show(*region));
    FUZZ_CHECK(same(parse_region(show(*region)), region),
               printable(text) + " gave " + show(*region) + ", which does not parse back to itself");
}

void check_clamp(const RegionSpec& region, const Rect& monitor) {
    const Rect r = clamp_region(region, monitor);
    if (monitor.width < 8 || monitor.height < 8) return;  // no 8 x 8 rectangle fits; it must only not crash
    const std::string what = show(region) + " on " + show(monitor) + " gave " + show(r);
    const long long right = static_cast<long long>(monitor.left) + monitor.width;
    const long long bottom = static_cast<long long>(monitor.top) + monitor.height;
    FUZZ_CHECK(r.left >= monitor.left && r.top >= monitor.top, what);
    FUZZ_CHECK(static_cast<long long>(r.left) + r.width <= right, what);
    FUZZ_CHECK(static_cast<long long>(r.top) + r.height <= bottom, what);
    FUZZ_CHECK(r.width >= 8 && r.height >= 8, what);
    const bool fits = region.x >= monitor.left && region.y >= monitor.top && region.w >= 8 && region.h >= 8 &&
                      region.x + region.w <= right && region.y + region.h <= bottom;
    if (fits) FUZZ_CHECK(r.left == region.x && r.top == region.y && r.width == region.w && r.height == region.h, what);
    FUZZ_CHECK(clamp_region(RegionSpec{r.left, r.top, r.width, r.height}, monitor) == r,
               what + ", clamped again differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Monitors as a grabber reports them: corners anywhere an int reaches, sizes that keep the far edge
    // within int; sometimes smaller than 8 x 8.
    Rect monitor;
    monitor.left = in.ConsumeIntegralInRange(-(1 << 30), 1 << 30);
    monitor.top = in.ConsumeIntegralInRange(-(1 << 30), 1 << 30);
    monitor.width = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 10000) : in.ConsumeIntegralInRange(0, 1 << 30);
    monitor.height = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 10000) : in.ConsumeIntegralInRange(0, 1 << 30);
    RegionSpec direct;
    for (long long* v : {&direct.x, &direct.y, &direct.w, &direct.h})
        *v = in.ConsumeIntegralInRange(-REGION_VALUE_LIMIT, REGION_VALUE_LIMIT);
    check_clamp(direct, monitor);

    // The rest: an argument list, separated by NUL bytes.
    std::vector<std::string> argv{"lumicrop"};
    std::string rest = in.ConsumeRemainingBytesAsString();
    for (std::size_t start = 0;;) {
        std::size_t nul = rest.find('\0', start);
        argv.push_back(rest.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    check_args(argv);
    for (std::size_t i = 1; i < argv.size(); ++i) {
        check_region_text(argv[i]);
        if (auto region = parse_region(argv[i])) check_clamp(*region, monitor);
    }
    return 0;
}
