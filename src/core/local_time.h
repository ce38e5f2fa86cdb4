#pragma once

#include <string>

namespace lumicrop {

// The local time now, formatted with a strftime pattern; empty for a pattern with a conversion that the
// C library does not know here, or whose text would pass 255 bytes.
std::string local_time_text(const char* pattern);

// The wall clock now, in seconds since the epoch.
double wall_clock_now();

}  // namespace lumicrop
