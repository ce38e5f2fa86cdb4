#pragma once

#include "app/run_mode.h"

namespace lumicrop {

// Modes whose code is not part of this build: says so on standard error and in the log, and returns
// the exit status (non-zero).
int run_unbuilt_mode(RunMode mode);

}  // namespace lumicrop
