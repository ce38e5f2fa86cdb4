/*
 * Translates between command-line flags and run modes: one switch holds the long spellings, one
 * array the priority, and both lookups walk the array comparing against the switch's strings.
 */
#include "core/run_mode.h"

#include <algorithm>
#include <array>

namespace lumicrop {

namespace {
// Shell is left out because its flag is the empty string, which an empty argument would match.
constexpr std::array BY_PRIORITY{RunMode::Help,  RunMode::Version, RunMode::Cli,
                                 RunMode::Bench, RunMode::Capture, RunMode::Settings};
constexpr char SHORT_HELP_FLAG[] = "-h";
}  // namespace

const char* run_mode_flag(RunMode mode) {
    switch (mode) {
    case RunMode::Help: return "--help";
    case RunMode::Version: return "--version";
    case RunMode::Cli: return "--cli";
    case RunMode::Bench: return "--bench";
    case RunMode::Capture: return "--capture";
    case RunMode::Settings: return "--settings";
    case RunMode::Shell: break;
    }
    return "";
}

RunMode choose_run_mode(const std::vector<std::string>& args) {
    // With no arguments at all the min gives 0, so `first` stays at end().
    const auto first = args.begin() + std::min<std::size_t>(1, args.size());
    // Modes form the outer loop, so `--cli -h` gives Help although `--cli` comes first.
    for (RunMode mode : BY_PRIORITY) {
        if (std::find(first, args.end(), run_mode_flag(mode)) != args.end()) return mode;
        if (mode == RunMode::Help && std::find(first, args.end(), SHORT_HELP_FLAG) != args.end()) return mode;
    }
    return RunMode::Shell;
}

bool is_run_mode_flag(const std::string& arg) {
    if (arg == SHORT_HELP_FLAG) return true;
    return std::any_of(BY_PRIORITY.begin(), BY_PRIORITY.end(),
                       [&](RunMode mode) { return arg == run_mode_flag(mode); });
}

}  // namespace lumicrop
