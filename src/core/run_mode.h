// The run modes of the one executable, and the contract between the executable and its GUI module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumicrop {

struct CaptureStart;  // capture/capture_start.h: what the executable set up for a capture

enum class RunMode { Help, Version, Cli, Bench, Capture, Settings, Shell };

// Picks the mode from the arguments after the program: the flags by priority, whatever their position.
// Only an argument that is exactly a flag counts. A request for help or the version comes first.
RunMode choose_run_mode(const std::vector<std::string>& args);

// The flag that selects `mode`; empty for the shell.
const char* run_mode_flag(RunMode mode);

// Whether `arg` is one of the flags above ("-h" included).
bool is_run_mode_flag(const std::string& arg);

// The GUI module's one exported entry point: given a mode flag, runs it and returns the exit status.
// `mode_start_ns` is when the executable began the mode, before it loaded the module: the monotonic clock
// (std::chrono::steady_clock) in nanoseconds since its epoch, which is the process's own on both sides.
// The benchmark measures from it, so that loading the toolkit is part of what it times. `capture` is what
// the executable set up before loading the module for the capture mode (its lock, watchdog and frozen
// screen), nullptr for the other modes.
using GuiEntry = int (*)(const char* mode_flag, std::int64_t mode_start_ns, CaptureStart* capture);
inline constexpr char GUI_ENTRY_SYMBOL[] = "lumicrop_gui_main";

}  // namespace lumicrop
