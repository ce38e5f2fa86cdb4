// Linux implementation of the operating-system services.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/x11/linux_support.h"
#include "platform/x11/signal_held.h"
#include "platform/x11/spawn.h"

extern char** environ;

namespace lumicrop::platform {

namespace {

// A file-size limit makes the write fail with EFBIG, as a full disk does, instead of ending the process
// half-way through a file.
bool write_all(int fd, const char* p, std::size_t n) {
    SignalHeld held(SIGXFSZ);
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
    std::string path;
    return process_executable(0, path) ? path : std::string();
}

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::tm local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool strftime_knows(const char*) { return true; }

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

const char FORBIDDEN_NAME_CHARACTERS[] = "/";

bool is_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

std::string parent_path(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool make_dirs(const std::string& path, std::string& error, std::vector<std::string>* created) {
    struct stat st {};
    if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return true;
    std::string parent = parent_path(path);
    if (!parent.empty() && parent != path && !make_dirs(parent, error, created)) return false;
    const bool made = ::mkdir(path.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        error = "cannot create folder " + path + ": " + errno_text(errno);
        return false;
    }
    if (made && created) created->push_back(path);
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot create folder " + path + ": a file of that name is in the way";
        return false;
    }
    return true;
}

void remove_empty_dir(const std::string& path) { ::rmdir(path.c_str()); }

bool read_file(const std::string& path, std::string& content, std::string* error) {
    auto failed = [error] {
        if (error) *error = errno_text(errno);
        return false;
    };
    // A folder opens for reading too: its first read fails (EISDIR). A pipe in the file's place must not
    // keep the caller waiting for a writer: it reads as empty.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return failed();
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed();
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    content = std::move(data);
    return true;
}

bool append_to_file(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // O_APPEND makes the single write land whole at the end, whoever else is appending.
    SignalHeld held(SIGXFSZ);
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return ok;
}

std::string last_error_text() { return errno_text(errno); }

bool spawn_in_new_session(const char* program, const std::string& argv0, const std::string& flag, int stdin_fd,
                          int stdout_fd, UniqueFd* pidfd, std::string& error) {
    // Everything the intermediate needs is made here: after the fork it may only use async-signal-safe calls.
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
    struct Report {
        int rc = -1;
        pid_t pid = -1;
    };

    // The intermediate reports posix_spawn's result and the new pid, then stays until released: until
    // then the new process is its child, which no one else can reap, so its id names it for certain.
    UniqueFd report_read, report_write, release_read, release_write;
    pid_t intermediate = -1;
    if (make_pipe(report_read, report_write, error) && make_pipe(release_read, release_write, error)) {
        // _Fork: no fork handlers run, since this process may have other threads. glibc's posix_spawn
        // neither allocates nor locks (it clones onto a stack of its own), so the intermediate may call it.
        intermediate = ::_Fork();
        if (intermediate == 0) {
            ::close(release_write.get());
            Report report;
            report.rc = ::posix_spawn(&report.pid, program, &actions, &attr, argv, environ);
            if (::write(report_write.get(), &report, sizeof report) == sizeof report) {
                char byte;
                while (::read(release_read.get(), &byte, 1) < 0 && errno == EINTR) {
                }
            }
            ::_exit(0);
        }
        if (intermediate < 0) error = "cannot fork: " + errno_text(errno);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (intermediate < 0) return false;
    report_write.reset();
    release_read.reset();

    Report report;
    ssize_t got;
    while ((got = ::read(report_read.get(), &report, sizeof report)) < 0 && errno == EINTR) {
    }
    bool started = got == sizeof report && report.rc == 0;
    if (got != sizeof report)
        error = "the process that starts it ended early";
    else if (report.rc != 0)
        error = errno_text(report.rc);
    if (started && pidfd) {
        pidfd->reset(open_pidfd(report.pid));
        if (!*pidfd) {
            error = "cannot watch the new process: " + errno_text(errno);
            ::kill(report.pid, SIGKILL);  // still the intermediate's child: the id cannot name another
            started = false;
        }
    }
    release_write.reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    return started;
}

bool spawn_detached(const std::string& exe, const std::string& flag, std::string& error) {
    // This program is started from the very file it runs: the file at its path may have been replaced or
    // removed by an update since, and another program's file is no substitute.
    const char* program = exe == executable_path() ? "/proc/self/exe" : exe.c_str();
    return spawn_in_new_session(program, exe, flag, -1, -1, nullptr, error);
}

void connect_standard_output() {}

void ignore_file_size_limit_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

const char LINE_END[] = "\n";

// A reader that has gone (a closed pipe) makes the write fail, as a closed descriptor does; it never
// ends the process.
void write_stdout(std::string_view text) {
    SignalHeld held(SIGPIPE);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_stderr(std::string_view text) {
    SignalHeld held(SIGPIPE);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void exit_now(int status) {
    // No flush here: output is flushed as it is written, and a stdio lock held by another thread (the
    // hard watchdog ends the process from its own thread) must not keep the process alive.
    ::_exit(status);
}

bool NewFile::create(const std::string& path, bool& taken, std::string& error) {
    close();
    taken = false;
    // Private while it is written: it gets its permissions with its name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        taken = errno == EEXIST;
        error = errno_text(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool NewFile::write(const void* data, std::size_t size, std::string& error) {
    if (handle_ < 0 || !write_all(static_cast<int>(handle_), static_cast<const char*>(data), size)) {
        error = errno_text(handle_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool NewFile::flush_and_close(std::string& error) {
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    int code = fd < 0 ? EBADF : 0;
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    // close() reports the write errors of file systems that report them late (NFS).
    if (fd >= 0 && ::close(fd) != 0 && code == 0) code = errno;
    if (code != 0) error = errno_text(code);
    return code == 0;
}

void NewFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

namespace {

// What an ordinary new file gets: 0666 less the umask, read without changing it.
mode_t new_file_mode() {
    mode_t umask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) umask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0666 & ~umask;
}

// Gives `path` the permission bits `mode`.
bool set_mode(const std::string& path, mode_t mode, std::string& error) {
    if (::chmod(path.c_str(), mode) == 0) return true;
    error = errno_text(errno);
    return false;
}

}  // namespace

bool ready_as_new(const std::string& path, std::string& error) { return set_mode(path, new_file_mode(), error); }

bool ready_to_replace(const std::string& existing, const std::string& path, std::string& error) {
    struct stat old {};
    if (::stat(existing.c_str(), &old) != 0) {
        if (errno == ENOENT) return ready_as_new(path, error);
        error = errno_text(errno);
        return false;
    }
    if (!S_ISREG(old.st_mode)) return true;  // the rename itself refuses a folder
    // Root could write it all the same; the owner's bit is what the user set.
    if ((old.st_mode & S_IWUSR) == 0) {
        error = "the file is read-only";
        return false;
    }
    return set_mode(path, old.st_mode & 0777, error);
}

bool replace_by_rename(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno_text(errno);
    return false;
}

bool rename_unless_taken(const std::string& from, const std::string& to, bool& taken, std::string& error) {
    int code = 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) code = errno;
    if (code == EINVAL || code == ENOSYS) {
        // A file system without that flag: a hard link makes the name just as atomically.
        code = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (code == 0) ::unlink(from.c_str());
    }
    taken = code == EEXIST;
    if (code != 0) error = errno_text(code);
    return code == 0;
}

bool sync_folder(const std::string& folder, std::string& error) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int code = fd ? 0 : errno;
    if (fd && ::fsync(fd.get()) != 0) code = errno;
    // Some file systems cannot sync a folder at all (EINVAL); their renames are as durable as they get.
    if (code == 0 || code == EINVAL || code == ENOTSUP) return true;
    error = errno_text(code);
    return false;
}

bool resolve_links(const std::string& path, std::string& resolved, std::string& error) {
    std::string here = path;
    // The system's own limit on links followed in one path.
    for (int hops = 0; hops < 40; ++hops) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
        if (n < 0) {
            // Not a link (EINVAL), or nothing there yet (ENOENT): the path ends here.
            if (errno != EINVAL && errno != ENOENT) {
                error = errno_text(errno);
                return false;
            }
            resolved = here;
            return true;
        }
        target.resize(static_cast<std::size_t>(n));
        // A relative link is read from the link's folder.
        const std::string folder = parent_path(here);
        here = target.front() == '/' || folder.empty() ? target : join_path(folder, target);
    }
    error = errno_text(ELOOP);
    return false;
}

std::vector<std::string> names_starting_with(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (std::string_view(entry->d_name).substr(0, prefix.size()) == prefix) names.emplace_back(entry->d_name);
    return names;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace lumicrop::platform
