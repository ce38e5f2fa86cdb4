/*
 * Ends leftover processes that run under this executable's file name, and looks up which processes
 * own a shell window. Both rest on the same window-class query, and both treat its failure as a
 * reason to name or end nothing.
 */
#include "core/stale_instances.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/identity.h"
#include "platform/clipboard.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

constexpr std::size_t MAX_PROCESSES = 2048;

std::string lower_file_name(const std::string& path) {
    // For example, "C:\Apps\Tool.EXE" yields "tool.exe", and a bare "Tool.EXE" is kept whole
    // before lowering.
    std::string name = path.substr(path.find_last_of("\\/") + 1);  // npos + 1 == 0
    // Taking unsigned char matters: std::tolower is undefined for the negative values that
    // non-ASCII bytes have as a signed char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

}  // namespace

int kill_stale_instances(const std::set<std::uint32_t>& protect_pids) {
    const std::string session = platform::current_session();
    // Otherwise an empty session here would match a process whose session also reads as empty.
    if (session.empty()) return 0;
    const std::uint32_t self = platform::current_pid();
    const std::string exe_name = lower_file_name(platform::executable_path());
    // A clipboard owner of ours keeps the user's last copy alive; it holds no lock and is never stale.
    // When they cannot be told, nothing is ended.
    std::set<std::uint32_t> spared = protect_pids;
    std::string ignored;
    if (!platform::find_window_owner_pids(CLIPBOARD_OWNER_CLASS, spared, ignored)) return 0;
    int killed = 0;
    for (std::uint32_t pid : platform::list_process_ids(MAX_PROCESSES)) {
        if (pid == 0 || pid == self || spared.count(pid)) continue;
        platform::ProcessRef process;
        std::string path;
        // The open must come first, and a process failing any step is skipped, not counted.
        if (!process.open(pid) || !process.image_path(path) || lower_file_name(path) != exe_name) continue;
        if (process.session() == session && process.terminate()) ++killed;
    }
    return killed;
}

std::optional<std::set<std::uint32_t>> find_shell_pids(std::string& error) {
    std::set<std::uint32_t> pids;
    // An empty set means no shell was found, which differs from nullopt.
    if (!platform::find_window_owner_pids(SHELL_CLASS_NAME, pids, error)) return std::nullopt;
    return pids;
}

}  // namespace lumicrop
