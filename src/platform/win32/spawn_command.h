// The command line with which a detached process of this executable is started.
#pragma once

#include <string>
#include <string_view>

namespace lumicrop::platform {

// `exe`, in double quotes when it holds a space or a tab, one space, then `flag`.
std::string spawn_command_line(std::string_view exe, std::string_view flag);

}  // namespace lumicrop::platform
