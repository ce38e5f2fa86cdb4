#include "core/run_mode.h"

#include <algorithm>
#include <array>

namespace lumicrop {

namespace {
constexpr std::array BY_PRIORITY{RunMode::Cli, RunMode::Bench, RunMode::Capture, RunMode::Settings};
}

const char* run_mode_flag(RunMode mode) {
    switch (mode) {
    case RunMode::Cli: return "--cli";
    case RunMode::Bench: return "--bench";
    case RunMode::Capture: return "--capture";
    case RunMode::Settings: return "--settings";
    case RunMode::Shell: break;
    }
    return "";
}

RunMode choose_run_mode(const std::vector<std::string>& args) {
    for (RunMode mode : BY_PRIORITY) {
        if (std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), run_mode_flag(mode)) !=
            args.end())
            return mode;
    }
    return RunMode::Shell;
}

}  // namespace lumicrop
