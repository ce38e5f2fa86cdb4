// Autostart on Linux: the desktop session starts every entry of $XDG_CONFIG_HOME/autostart at logon.
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"
#include "platform/x11/desktop_entry.h"
#include "platform/x11/linux_support.h"

namespace lumicrop::platform {

namespace {

bool has_control_character(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// A string value of the file: a backslash is escaped.
std::string string_value(const std::string& text) {
    std::string value;
    for (char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

std::optional<std::string> desktop_entry_text(const AutostartEntry& entry) {
    if (has_control_character(entry.exe) || has_control_character(entry.title) || has_control_character(entry.icon) ||
        has_control_character(entry.comment))
        return std::nullopt;
    // Exec takes the program as a quoted argument: inside the quotes ", `, $ and \ are escaped with a
    // backslash. The value as a whole is a string of the file, where a backslash is escaped again, and
    // % starts a field code, so a literal one is doubled.
    std::string quoted = "\"";
    for (char c : entry.exe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string exec;
    for (char c : string_value(quoted)) {
        if (c == '%') exec += '%';
        exec += c;
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=" + string_value(entry.title) + "\n";
    if (!entry.comment.empty()) text += "Comment=" + string_value(entry.comment) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + string_value(entry.icon) + "\n";
    return text + "Exec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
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

bool autostart_write(const AutostartEntry& entry, bool enable, WholeFileWriter write_file, std::string& error) {
    const std::string path = autostart_entry_path();
    if (!enable) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
        error = "cannot remove " + path + ": " + errno_text(errno);
        return false;
    }
    std::optional<std::string> text = desktop_entry_text(entry);
    if (!text) {
        error = "the executable's or icon's path cannot be written into a desktop entry: " + entry.exe;
        return false;
    }
    return make_dirs(parent_path(path), error) && write_file(path, *text, error);
}

}  // namespace lumicrop::platform
