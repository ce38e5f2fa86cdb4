#pragma once

#include "app/run_mode.h"

namespace lumicrop {

// Runs a toolkit mode (capture, settings, benchmark) from the GUI module, loaded by full path from the
// executable's folder; returns the exit status. Modes without code yet say so and return non-zero.
int run_gui_mode(RunMode mode);

// Says on standard error and in the log that `mode` is not part of this build; returns the status.
int run_unbuilt_mode(RunMode mode);

// The GUI module's one entry point: given a mode flag, runs it and returns the exit status.
using GuiEntry = int (*)(const char* mode_flag);
inline constexpr char GUI_ENTRY_SYMBOL[] = "lumicrop_gui_main";

}  // namespace lumicrop
