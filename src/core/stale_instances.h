// Recovery from stale instances: ending leftover processes of this executable that hold a mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace lumicrop {

// Ends every other process of this session whose executable has this one's file name (case-insensitively),
// except those in `protect_pids` and the clipboard owners; returns how many terminations the system
// accepted. The mutexes are per session, so another session's processes are never stale here: a process
// whose session cannot be read is spared, and a process that has no session of its own ends nothing.
// Never fails, never logs.
int kill_stale_instances(const std::set<std::uint32_t>& protect_pids = {});

// The processes that own a window of the shell's class. Nothing, with `error`, when the windows cannot be
// listed: not knowing the shells, the caller must end nothing.
std::optional<std::set<std::uint32_t>> find_shell_pids(std::string& error);

}  // namespace lumicrop
