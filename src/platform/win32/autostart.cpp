// Autostart on Windows: a string value in the per-user Run key, whose data is the quoted executable path.
#include <windows.h>

#include "platform/autostart.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

namespace {

// Opened, never created: without it there is no autostart to report or change.
constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

bool autostart_exists(const AutostartEntry& entry, bool& exists, std::string& error) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key);
    if (result != ERROR_SUCCESS) {
        error = error_text(static_cast<unsigned long>(result));
        return false;
    }
    // Its type and data do not matter: a value of that name means on.
    result = RegQueryValueExW(key, utf8_to_wide(entry.name).c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        exists = true;
        return true;
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        exists = false;
        return true;
    }
    error = error_text(static_cast<unsigned long>(result));
    return false;
}

bool autostart_write(const AutostartEntry& entry, bool enable, WholeFileWriter, std::string& error) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) {
        error = error_text(static_cast<unsigned long>(result));
        return false;
    }
    const std::wstring name = utf8_to_wide(entry.name);
    if (enable) {
        // Quoted, so that a path with spaces starts the right file; no argument, so it starts the shell.
        const std::wstring data = L"\"" + utf8_to_wide(entry.exe) + L"\"";
        result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
        result = RegDeleteValueW(key, name.c_str());
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (result == ERROR_SUCCESS) return true;
    error = error_text(static_cast<unsigned long>(result));
    return false;
}

}  // namespace lumicrop::platform
