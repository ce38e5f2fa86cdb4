// Finding and ending processes, and finding the owners of top-level windows by class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace lumicrop::platform {

// The session of this process: the scope of the per-logon names (the named mutexes, the shell's window).
// Windows: the session id, as the Local\ namespace is per session; X11: the display of DISPLAY, one name for
// each display however DISPLAY spells it (":1", ":1.0" and "unix:1" are one). Empty when the process
// has none.
std::string current_session();

// Ids of running processes, at most `max_count` of them, in the system's order.
std::vector<std::uint32_t> list_process_ids(std::size_t max_count);

// A process opened to read its executable's path and to end it. Opening fails for a process that has
// gone or that belongs to another user (or runs elevated), exactly as the system decides.
class ProcessRef {
public:
    ProcessRef() = default;
    ProcessRef(const ProcessRef&) = delete;
    ProcessRef& operator=(const ProcessRef&) = delete;
    ~ProcessRef();

    bool open(std::uint32_t pid);
    // Full path of the process's executable: the path it was started from, even when that file has been
    // replaced or removed since (Linux). False when it cannot be read.
    bool image_path(std::string& path) const;
    // The session the process belongs to, named as current_session() names this one's (X11: the DISPLAY
    // it was started with). Empty when that cannot be read or the process has none.
    std::string session() const;
    // Ends the process at once; true when the system accepted it.
    bool terminate();

private:
    std::intptr_t handle_ = -1;
    std::uint32_t pid_ = 0;
};

// Whether process `pid` has ended (on Linux: or ended and waits to be reaped, which a killed process
// whose parent has gone may do for long). False while it runs, and when that cannot be told (another
// user's process).
bool process_has_ended(std::uint32_t pid);

// Ids of the processes that own at least one top-level window whose class is exactly `class_name`.
// False with `error` when the windows cannot be enumerated; `pids` then holds what was gathered.
bool find_window_owner_pids(const std::string& class_name, std::set<std::uint32_t>& pids, std::string& error);

}  // namespace lumicrop::platform
