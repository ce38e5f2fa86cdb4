#pragma once

#include <string>
#include <vector>

namespace lumicrop {

enum class RunMode { Cli, Bench, Capture, Settings, Shell };

// Picks the mode from the arguments after the program: the flags by priority, whatever their position.
// Only an argument that is exactly a flag counts.
RunMode choose_run_mode(const std::vector<std::string>& args);

// The flag that selects `mode`; empty for the shell.
const char* run_mode_flag(RunMode mode);

}  // namespace lumicrop
