// Autostart on Linux: the desktop session starts every entry of $XDG_CONFIG_HOME/autostart at logon.
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"
#include "platform/x11/desktop_entry.h"
#include "platform/x11/linux_support.h"

namespace lumicrop::platform {

std::optional<std::string> desktop_entry_text(const std::string& exe, const std::string& name) {
    // Exec takes the program as a quoted argument: inside the quotes ", `, $ and \ are escaped with a
    // backslash. The value as a whole is a string of the file, where a backslash is escaped again, and
    // % starts a field code, so a literal one is doubled.
    std::string quoted = "\"";
    for (char c : exe) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string exec;
    for (char c : quoted) {
        if (c == '\\') exec += '\\';
        if (c == '%') exec += '%';
        exec += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Exec=" +
           exec +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path() { return join_path(join_path(config_base_dir(), "autostart"), "lumicrop.desktop"); }

bool autostart_exists(const AutostartEntry&, bool& exists, std::string& error) {
    struct stat st {};
    const std::string path = autostart_entry_path();
    if (::stat(path.c_str(), &st) == 0) {
        exists = true;
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        exists = false;
        return true;
    }
    error = "cannot look at " + path + ": " + errno_text(errno);
    return false;
}

bool autostart_write(const AutostartEntry& entry, bool enable, std::string& error) {
    const std::string path = autostart_entry_path();
    if (!enable) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
        error = "cannot remove " + path + ": " + errno_text(errno);
        return false;
    }
    std::optional<std::string> text = desktop_entry_text(entry.exe, entry.title);
    if (!text) {
        error = "the executable's path cannot be written into a desktop entry: " + entry.exe;
        return false;
    }
    const std::string dir = parent_path(path);
    ReplacingFile file;
    return make_dirs(dir, error) && file.open(path, error) && file.write(text->data(), text->size(), error) &&
           file.commit(error);
}

}  // namespace lumicrop::platform
