#pragma once

#include <string>
#include <string_view>

namespace lumicrop {

// Appends one time-stamped line to the shared log. Never fails and never reports anything.
void log(std::string_view msg);

// The line as it reaches the file: "YYYY-mm-dd HH:MM:SS", two spaces, the message, the platform's line end
// (CR LF on Windows, LF on Linux).
std::string log_line(std::string_view timestamp, std::string_view msg);

}  // namespace lumicrop
