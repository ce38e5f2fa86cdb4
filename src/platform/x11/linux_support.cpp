/*
 * Wraps Linux descriptor and process calls, reporting failure through return values and leaving
 * the ownership of pipe ends to UniqueFd.
 */
#include "platform/x11/linux_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace lumicrop::platform {

std::string errno_text(int err) { return std::strerror(err); }

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end, std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot create a pipe: " + errno_text(errno);
        return false;
    }
    // A new pipe takes the lowest free numbers, which can be 0 to 2 when a standard stream is
    // closed. Such an end is duplicated to the first free number from 3 up; a failed duplicate
    // becomes -1 and is caught by the check below.
    for (int& fd : fds) {
        if (fd > 2) continue;
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    if (!read_end || !write_end) {
        error = "cannot create a pipe: " + errno_text(errno);
        return false;
    }
    return true;
}

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool signal_pidfd(int pidfd, int signal) { return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0; }

bool process_executable(pid_t pid, std::string& path) {
    const std::string link = pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink() neither terminates the text nor reports truncation, so a completely filled buffer
    // counts as a path cut short.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return false;
    path.assign(buf, static_cast<std::size_t>(n));

    constexpr std::string_view DELETED = " (deleted)";
    if (!path.ends_with(DELETED)) return true;
    // The mark is the kernel's only when the name no longer leads to the running file: a file that is
    // really called so, and still there, is that file.
    struct stat running {};
    // Following the /proc link reaches the running file even after its name was removed; device
    // and inode together then tell whether the name still leads to it.
    if (::stat(link.c_str(), &running) != 0) return false;
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == running.st_dev && named.st_ino == running.st_ino)
        return true;
    path.resize(path.size() - DELETED.size());
    return true;
}

}  // namespace lumicrop::platform
