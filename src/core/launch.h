// Starting another mode of this executable, and files shipped beside it.
#pragma once

#include <string>
#include <vector>

namespace lumicrop {

// The argument list of a process that runs `mode`: the executable's full path, then `mode`.
std::vector<std::string> self_argv(const std::string& mode);

// Starts this executable in `mode`, detached; never waits and reports only to the log.
void spawn(const std::string& mode);

// Full path of `name` beside the executable when it exists there, else the empty text.
std::string resource_path(const std::string& name);

}  // namespace lumicrop
