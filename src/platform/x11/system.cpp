// Linux implementation of the operating-system services.
#include "platform/system.h"
#include "platform/x11/sigpipe.h"
#include "platform/x11/spawn.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lumicrop::platform {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::vector<std::string> command_line() {
    // /proc/self/cmdline holds the arguments exactly as the process received them.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

std::string executable_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::tm local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_dir() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string config_base_dir() {
    std::string xdg = environment("XDG_CONFIG_HOME");
    return xdg.empty() ? join_path(home_dir(), ".config") : xdg;
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string parent_path(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

bool path_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool make_dirs(const std::string& path, std::string& error) {
    struct stat st{};
    if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return true;
    std::string parent = parent_path(path);
    if (!parent.empty() && parent != path && !make_dirs(parent, error)) return false;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create folder " + path + ": " + errno_text(errno);
        return false;
    }
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot create folder " + path + ": a file of that name is in the way";
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    content = std::move(buf).str();
    return true;
}

bool append_to_file(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // O_APPEND makes the single write land whole at the end, whoever else is appending.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return ok;
}

std::string last_error_text() { return errno_text(errno); }

pid_t spawn_in_new_session(const char* program, const std::string& argv0, const std::string& flag, int stdin_fd,
                           int stdout_fd, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    auto connect = [&](int fd, int target, int dev_null_mode) {
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", dev_null_mode, 0);
    };
    connect(stdin_fd, STDIN_FILENO, O_RDONLY);
    connect(stdout_fd, STDOUT_FILENO, O_WRONLY);
    connect(-1, STDERR_FILENO, O_WRONLY);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string arg0 = argv0, arg1 = flag;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = errno_text(rc);
        return -1;
    }
    return pid;
}

bool spawn_detached(const std::string& exe, const std::string& flag, std::string& error) {
    if (spawn_in_new_session(exe.c_str(), exe, flag, -1, -1, error) < 0) return false;
    // The child is never waited for; ignoring SIGCHLD lets the system reap it.
    ::signal(SIGCHLD, SIG_IGN);
    return true;
}

void connect_standard_output() {}

// A reader that has gone (a closed pipe) makes the write fail, as a closed descriptor does; it never
// ends the process.
void write_stdout(std::string_view text) {
    SigpipeHeld held;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_stderr(std::string_view text) {
    SigpipeHeld held;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void exit_now(int status) {
    // No flush here: output is flushed as it is written, and a stdio lock held by another thread (the
    // hard watchdog ends the process from its own thread) must not keep the process alive.
    ::_exit(status);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool ReplacingFile::open(const std::string& dir, std::string& error) {
    discard();
    std::string pattern = join_path(dir.empty() ? "." : dir, ".lumicrop-XXXXXX");
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write in " + (dir.empty() ? std::string(".") : dir) + ": " + errno_text(errno);
        return false;
    }
    // mkostemp creates the file 0600; give it the mode an ordinary new file would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    handle_ = fd;
    temp_path_ = pattern;
    return true;
}

bool ReplacingFile::write(const void* data, std::size_t size, std::string& error) {
    if (handle_ < 0 || !write_all(static_cast<int>(handle_), static_cast<const char*>(data), size)) {
        error = "cannot write " + temp_path_ + ": " + errno_text(handle_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool ReplacingFile::commit(const std::string& target, std::string& error) {
    int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (fd < 0 || ::close(fd) != 0) {
        error = "cannot write " + target + ": " + errno_text(fd < 0 ? EBADF : errno);
        discard();
        return false;
    }
    if (::rename(temp_path_.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + errno_text(errno);
        discard();
        return false;
    }
    temp_path_.clear();
    return true;
}

}  // namespace lumicrop::platform
