#pragma once

#include <string>

namespace lumicrop {

// The local time now, formatted with a strftime pattern.
std::string local_time_text(const char* pattern);

// The wall clock now, in seconds since the epoch.
double wall_clock_now();

}  // namespace lumicrop
