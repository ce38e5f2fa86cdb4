// Processes through /proc and pidfds (so an id reused between the check and the kill can never end the
// wrong process); windows are the root window's children, matched by WM_CLASS, owned per _NET_WM_PID.
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "platform/x11/display_name.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/top_windows.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

// The value of `name` in a process's environment block (NAME=value entries, each ending in NUL); empty
// when it has none.
std::string environment_value(std::string_view block, std::string_view name) {
    while (!block.empty()) {
        const std::string_view entry = block.substr(0, block.find('\0'));
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        block.remove_prefix(std::min(block.size(), entry.size() + 1));
    }
    return {};
}

}  // namespace

std::string current_session() { return normal_display_name(environment("DISPLAY")); }

std::vector<std::uint32_t> list_process_ids(std::size_t max_count) {
    std::vector<std::uint32_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (pids.size() >= max_count) break;
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*entry->d_name != '\0' && *end == '\0' && pid <= UINT32_MAX)
            pids.push_back(static_cast<std::uint32_t>(pid));
    }
    return pids;
}

ProcessRef::~ProcessRef() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool ProcessRef::open(std::uint32_t pid) {
    int fd = open_pidfd(static_cast<pid_t>(pid));
    if (fd < 0) return false;
    // Only this user's own processes count, as for a process handle on Windows: another user's
    // process is skipped even when this user could signal it.
    struct stat st {};
    std::string dir = "/proc/" + std::to_string(pid);
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    pid_ = pid;
    return true;
}

bool ProcessRef::image_path(std::string& path) const {
    // A program whose file has been replaced since it started is still that program: its path is the
    // one it was started from. The pidfd then proves the id still names the process that was opened.
    return handle_ != -1 && process_executable(static_cast<pid_t>(pid_), path) &&
           signal_pidfd(static_cast<int>(handle_), 0);
}

std::string ProcessRef::session() const {
    // The environment it was started with, as /proc shows it; the pidfd then proves that the id still
    // names the process that was opened.
    std::string block;
    if (handle_ == -1 || !read_file("/proc/" + std::to_string(pid_) + "/environ", block) ||
        !signal_pidfd(static_cast<int>(handle_), 0))
        return {};
    return normal_display_name(environment_value(block, "DISPLAY"));
}

bool ProcessRef::terminate() { return handle_ != -1 && signal_pidfd(static_cast<int>(handle_), SIGKILL); }

bool process_has_ended(std::uint32_t pid) {
    if (pid == 0 || pid > INT_MAX) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A zombie: the state after the name in parentheses, which may hold anything.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           (line[end_of_name + 2] == 'Z' || line[end_of_name + 2] == 'X');
}

bool find_window_owner_pids(const std::string& class_name, std::set<std::uint32_t>& pids, std::string& error) {
    int screen_number = 0;
    XcbConnection conn = connect_display(&screen_number);
    if (!conn) {
        error = "cannot open the X display";
        return false;
    }
    const xcb_screen_t* screen = screen_of(conn.get(), screen_number);
    if (!screen) {
        error = "the X display has no screen " + std::to_string(screen_number);
        return false;
    }
    const char* const names[] = {"_NET_WM_PID"};
    const xcb_atom_t net_wm_pid = intern_atoms(conn.get(), names)[0];
    std::vector<xcb_window_t> windows;
    if (!top_level_windows_of_class(conn.get(), screen->root, class_name, windows)) {
        error = "cannot list the top-level windows";
        return false;
    }
    std::vector<xcb_get_property_cookie_t> owners;
    for (xcb_window_t window : windows)
        owners.push_back(xcb_get_property(conn.get(), 0, window, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1));
    for (auto cookie : owners) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn.get(), cookie, nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            if (pid != 0) pids.insert(pid);
        }
    }
    return true;
}

}  // namespace lumicrop::platform
