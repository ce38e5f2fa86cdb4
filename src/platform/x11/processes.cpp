// Processes through /proc and pidfds (so an id reused between the check and the kill can never end the
// wrong process); windows are the root window's children, matched by WM_CLASS, owned per _NET_WM_PID.
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumicrop::platform {

namespace {

// The system calls themselves: glibc 2.36 declares its pidfd wrappers without C linkage for C++.
int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

bool signal_pidfd(std::intptr_t fd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), signal, nullptr, 0) == 0;
}

}  // namespace

std::vector<std::uint32_t> list_process_ids(std::size_t max_count) {
    std::vector<std::uint32_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (pids.size() >= max_count) break;
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*entry->d_name != '\0' && *end == '\0' && pid <= UINT32_MAX) pids.push_back(static_cast<std::uint32_t>(pid));
    }
    return pids;
}

ProcessRef::~ProcessRef() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool ProcessRef::open(std::uint32_t pid) {
    int fd = open_pidfd(pid);
    if (fd < 0) return false;
    // Only this user's own processes count, as for a process handle on Windows: another user's
    // process is skipped even when this user could signal it.
    struct stat st{};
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
    if (handle_ == -1) return false;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(), buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return false;
    path.assign(buf, static_cast<std::size_t>(n));
    // The pidfd proves the id still names the process that was opened.
    return signal_pidfd(handle_, 0);
}

bool ProcessRef::terminate() {
    return handle_ != -1 && signal_pidfd(handle_, SIGKILL);
}

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
    XcbPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// WM_CLASS holds the instance name and the class name, each NUL-terminated.
std::string class_part(const xcb_get_property_reply_t* reply) {
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::size_t len = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    std::string value(data, len);
    std::size_t nul = value.find('\0');
    if (nul == std::string::npos) return {};
    std::string cls = value.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0') cls.pop_back();
    return cls;
}

}  // namespace

bool find_window_owner_pids(const std::string& class_name, std::set<std::uint32_t>& pids, std::string& error) {
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> conn(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(conn.get())) {
        error = "cannot open the X display";
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn.get())).data->root;
    XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn.get(), xcb_query_tree(conn.get(), root), nullptr));
    if (!tree) {
        error = "cannot list the top-level windows";
        return false;
    }
    const xcb_window_t* windows = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_atom_t net_wm_pid = intern(conn.get(), "_NET_WM_PID");

    // Send every request before reading any reply: one round trip for any number of windows.
    std::vector<xcb_get_property_cookie_t> classes(count);
    for (int i = 0; i < count; ++i)
        classes[i] = xcb_get_property(conn.get(), 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    std::vector<xcb_get_property_cookie_t> owners;
    for (int i = 0; i < count; ++i) {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn.get(), classes[i], nullptr));
        if (reply && reply->format == 8 && class_part(reply.get()) == class_name)
            owners.push_back(xcb_get_property(conn.get(), 0, windows[i], net_wm_pid, XCB_ATOM_CARDINAL, 0, 1));
    }
    for (auto cookie : owners) {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn.get(), cookie, nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            if (pid != 0) pids.insert(pid);
        }
    }
    return true;
}

}  // namespace lumicrop::platform
