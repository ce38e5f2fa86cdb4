// Starting a process of ours on Linux, shared by the detached spawn and the clipboard hand-over.
#pragma once

#include <sys/types.h>

#include <string>

namespace lumicrop::platform {

// Runs the file `program` with the argument list [argv0, flag] in a session of its own, with default
// signal handling, standard input and output on `stdin_fd` and `stdout_fd` (-1: /dev/null), standard
// error on /dev/null, and no other descriptor of ours. Returns the child's pid, or -1 with `error`.
pid_t spawn_in_new_session(const char* program, const std::string& argv0, const std::string& flag, int stdin_fd,
                           int stdout_fd, std::string& error);

}  // namespace lumicrop::platform
