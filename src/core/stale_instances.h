// Recovery from stale instances: ending leftover processes of this executable that hold a mutex.
#pragma once

#include <cstdint>
#include <set>

namespace lumicrop {

// Ends every other process whose executable has this one's file name (case-insensitively), except
// those in `protect_pids`; returns how many terminations the system accepted. Never fails, never logs.
int kill_stale_instances(const std::set<std::uint32_t>& protect_pids = {});

// The processes that own a window of the shell's class; on failure logs and returns what it found.
std::set<std::uint32_t> find_shell_pids();

}  // namespace lumicrop
