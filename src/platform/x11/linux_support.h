// Small Linux helpers shared by the X11 platform files: error texts, descriptors that close themselves,
// pidfds, pipes, and the executable file of a process.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

namespace lumicrop::platform {

// The description of an errno value.
std::string errno_text(int err);

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_;
};

// A close-on-exec pipe whose ends are above the standard streams, so that placing them as a child's
// standard input and output can never overwrite one another. False with `error` when it cannot be made.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end, std::string& error);

// A pidfd of `pid` (-1 with errno on failure), and a signal sent through one. The system calls
// themselves: glibc 2.36 declares its wrappers without C linkage for C++.
int open_pidfd(pid_t pid);
bool signal_pidfd(int pidfd, int signal);

// The path of the executable file that process `pid` runs (0: this process), as /proc/PID/exe names it.
// Once that file has been removed or replaced (a package update, a rebuild), the kernel appends
// " (deleted)" to the name; that mark is taken off, so the result is the path the program was started
// from. A file whose name really ends so keeps its name. False when the link cannot be read (the process
// has gone, or belongs to another user).
bool process_executable(pid_t pid, std::string& path);

}  // namespace lumicrop::platform
