// A lock file per mutex name and X display in a private per-user folder, held with flock(): the lock goes
// with the process however it ends, and "already exists" means another process holds it. The display
// makes the name per session, as the Local\ namespace is on Windows: a second login, an ssh -X session
// or a remote desktop has its own shell and its own capture. A process without a display (DISPLAY unset
// or naming no display) takes the name without one, which all such processes of the user share: they can
// show no shell and grab no screen, so they stand in no session's way.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes.h"
#include "platform/system.h"
#include "platform/x11/linux_support.h"

namespace lumicrop::platform {

namespace {

// A folder only this user can enter: created 0700, and refused when it is someone else's, a link, or
// open to others, since a lock there could be taken or faked by another user.
bool private_folder(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + errno_text(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        error = path + " is not a private folder of this user";
        return false;
    }
    return true;
}

std::string lock_folder(std::string& error) {
    std::string base = environment("XDG_RUNTIME_DIR");
    if (base.empty()) base = "/tmp";
    std::string dir = join_path(base, "lumicrop-" + std::to_string(::getuid()));
    return private_folder(dir, error) ? dir : std::string();
}

}  // namespace

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

NamedMutex::Result NamedMutex::create(const std::string& name, std::string& error) {
    close();
    std::string dir = lock_folder(error);
    if (dir.empty()) return Result::Failed;
    const std::string session = current_session();
    std::string file = session.empty() ? name : name + "@" + session;
    for (char& c : file)
        if (c == '\\' || c == '/') c = '_';
    std::string path = join_path(dir, file + ".lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + errno_text(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::AlreadyExists;
        error = "cannot lock " + path + ": " + errno_text(err);
        return Result::Failed;
    }
    handle_ = fd;
    return Result::Created;
}

}  // namespace lumicrop::platform
