// Starting a process of ours on Linux, shared by the detached spawn and the clipboard hand-over.
#pragma once

#include <string>

#include "platform/x11/linux_support.h"

namespace lumicrop::platform {

// Runs the file `program` with the argument list [argv0, flag], detached: in a session of its own, with
// default signal handling, standard input and output on `stdin_fd` and `stdout_fd` (-1: /dev/null),
// standard error on /dev/null, and no other descriptor of ours. The new process is no child of this one:
// a short-lived intermediate starts it and is reaped here, so there is nothing to wait for later and no
// process-wide signal setting is touched. `pidfd`, when given, receives a pidfd of the new process, taken
// while its id cannot have been reused, so that it can be watched and ended safely.
// False with `error` when the process cannot be started.
bool spawn_in_new_session(const char* program, const std::string& argv0, const std::string& flag, int stdin_fd,
                          int stdout_fd, UniqueFd* pidfd, std::string& error);

}  // namespace lumicrop::platform
