#pragma once

#include "core/run_mode.h"

namespace lumicrop {

// Runs a toolkit mode (capture, settings, benchmark) from the GUI module, loaded by full path from the
// executable's folder; returns the exit status.
int run_gui_mode(RunMode mode);

}  // namespace lumicrop
