// Text at the edge of the Win32 API: UTF-8 inside the program, UTF-16 for the W functions, and system
// error codes as one line of text.
#pragma once

#include <string>
#include <string_view>

namespace lumicrop::platform {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// The system's message for an error code on one line, with the code: "Access is denied (error 5)".
std::string error_text(unsigned long code);

}  // namespace lumicrop::platform
