// Windows implementation of the operating-system services: UTF-8 at the interface, the W functions inside.
#include "platform/system.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/win32/spawn_command.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

namespace {

std::wstring wide_environment(const wchar_t* name) {
    std::wstring value;
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    while (size > 0) {
        value.resize(size);
        DWORD n = GetEnvironmentVariableW(name, value.data(), size);
        if (n < size) {
            value.resize(n);
            return value;
        }
        size = n;  // it grew in the meantime
    }
    return {};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of the part of `path` that names a root: "C:\", "C:", "\", "\\server\share\", also after a "\\?\"
// prefix; 0 for a relative path.
std::size_t root_length(std::string_view path) {
    auto separator_at = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
    std::size_t i = 0;
    bool share = false;
    if (path.size() >= 4 && separator_at(0) && separator_at(1) && (path[2] == '?' || path[2] == '.') &&
        separator_at(3)) {
        i = 4;
        share = path.substr(4, 3) == "UNC" && separator_at(7);
        if (share) i = 8;
    } else if (separator_at(0) && separator_at(1)) {
        i = 2;
        share = true;
    }
    if (share) {
        for (int part = 0; part < 2 && i < path.size(); ++part) {  // the server, then the share
            while (i < path.size() && !is_separator(path[i])) ++i;
            if (i < path.size()) ++i;
        }
        return i;
    }
    if (i + 1 < path.size() && path[i + 1] == ':' && std::isalpha(static_cast<unsigned char>(path[i])))
        return separator_at(i + 2) ? i + 3 : i + 2;
    return i == 0 && separator_at(0) ? 1 : i;
}

bool is_directory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool write_all(HANDLE file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

bool goes_to_pipe_or_file(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(handle);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

void write_standard(DWORD which, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 right whatever its code page.
        std::wstring wide = utf8_to_wide(text);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
            p += written;
            left -= written;
        }
        return;
    }
    write_all(handle, text.data(), text.size());
}

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

constexpr std::intptr_t NO_HANDLE = -1;  // INVALID_HANDLE_VALUE

}  // namespace

std::string spawn_command_line(std::string_view exe, std::string_view flag) {
    bool quoted = exe.find_first_of(" \t") != std::string_view::npos;
    std::string line;
    if (quoted) line += '"';
    line += exe;
    if (quoted) line += '"';
    line += ' ';
    line += flag;
    return line;
}

std::vector<std::string> command_line() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.push_back(wide_to_utf8(argv[i]));
    LocalFree(argv);
    return args;
}

std::string executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    while (path.size() <= 65536) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return wide_to_utf8(path);
        }
        path.resize(path.size() * 2);  // truncated: a long path
    }
    return {};
}

std::uint32_t current_pid() { return GetCurrentProcessId(); }

std::tm local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

bool strftime_knows(const char* pattern) {
    // msvcrt's conversions, each with the optional '#' flag.
    static constexpr std::string_view KNOWN = "aAbBcdHIjmMpSUwWxXyYzZ%";
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') continue;
        if (*++p == '#') ++p;
        if (*p == '\0' || KNOWN.find(*p) == std::string_view::npos) return false;
    }
    return true;
}

std::string environment(const char* name) { return wide_to_utf8(wide_environment(utf8_to_wide(name).c_str())); }

std::string home_dir() {
    if (std::wstring profile = wide_environment(L"USERPROFILE"); !profile.empty()) return wide_to_utf8(profile);
    std::wstring drive = wide_environment(L"HOMEDRIVE"), path = wide_environment(L"HOMEPATH");
    if (!drive.empty() && !path.empty()) return wide_to_utf8(drive + path);
    wchar_t* known = nullptr;
    std::string home;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known))) home = wide_to_utf8(known);
    CoTaskMemFree(known);
    return home;
}

std::string config_base_dir() {
    std::string appdata = environment("APPDATA");
    return appdata.empty() ? home_dir() : appdata;
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // "C:" names the current folder of drive C, so "C:" and "x" make "C:x".
    bool drive_only = path.size() == 2 && path[1] == ':';
    if (!path.empty() && !is_separator(path.back()) && !drive_only) path += '\\';
    path += name;
    return path;
}

const char FORBIDDEN_NAME_CHARACTERS[] = "/ \\ : * ? \" < > |";

bool is_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 32 || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

std::string parent_path(std::string_view path) {
    std::size_t root = root_length(path);
    std::size_t last = path.find_last_of("\\/");
    if (last == std::string_view::npos || last < root) return std::string(path.substr(0, root));
    std::size_t end = last;
    while (end > root && is_separator(path[end - 1])) --end;
    return std::string(path.substr(0, end));
}

bool path_exists(const std::string& path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_dirs(const std::string& path, std::string& error, std::vector<std::string>* created) {
    if (path.empty()) return true;
    std::wstring wide = utf8_to_wide(path);
    if (is_directory(wide)) return true;
    if (root_length(path) >= path.size()) {
        // A drive or share that is not there: nothing that could be created.
        error = "cannot create folder " + path + ": " + last_error_text();
        return false;
    }
    std::string parent = parent_path(path);
    if (!parent.empty() && parent != path && !make_dirs(parent, error, created)) return false;
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) {
            error = "cannot create folder " + path + ": " + error_text(code);
            return false;
        }
        if (!is_directory(wide)) {
            error = "cannot create folder " + path + ": a file of that name is in the way";
            return false;
        }
    } else if (created) {
        created->push_back(path);
    }
    return true;
}

void remove_empty_dir(const std::string& path) { RemoveDirectoryW(utf8_to_wide(path).c_str()); }

bool read_file(const std::string& path, std::string& content, std::string* error) {
    HANDLE file =
        CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = last_error_text();
        return false;
    }
    std::string data;
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr)) && n > 0) data.append(buffer, n);
    const std::string why = ok ? std::string() : last_error_text();
    CloseHandle(file);
    if (!ok) {
        if (error) *error = why;
        return false;
    }
    content = std::move(data);
    return true;
}

bool append_to_file(const std::string& path, std::string_view data) {
    // Append access without write access: the system puts every write at the end of the file as it is at
    // that moment, so whole writes from several processes and threads never overlap. Read access is there
    // for the lock below only.
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), FILE_APPEND_DATA | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = false;
    if (data.size() <= MAXDWORD) {
        // Wine emulates append access as "take the size, then write there", so two writers may pick the
        // same offset and one line overwrites another. Writers of the log therefore take turns: threads of
        // one process by a mutex, processes by an exclusive lock on a byte far beyond any log's end (a
        // region no reader ever touches). Windows itself needs neither; a lock that cannot be taken (a file
        // system without locks) does not stop the line.
        static std::mutex one_append_at_a_time;
        std::lock_guard lock(one_append_at_a_time);
        OVERLAPPED turn{};
        turn.OffsetHigh = 0x40000000;  // 2^62
        bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
        ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
        if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
    }
    CloseHandle(file);
    return ok;
}

std::string last_error_text() { return error_text(GetLastError()); }

bool spawn_detached(const std::string& exe, const std::string& flag, std::string& error) {
    std::wstring application = utf8_to_wide(exe);
    std::wstring command = utf8_to_wide(spawn_command_line(exe, flag));  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The executable is named in full, so no search path is involved.
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
        error = last_error_text();
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void connect_standard_output() {
    if (goes_to_pipe_or_file(GetStdHandle(STD_OUTPUT_HANDLE))) return;
    // A GUI-subsystem program started from a console gets no console of its own: write to the parent's.
    // ERROR_ACCESS_DENIED means the process has a console already.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!goes_to_pipe_or_file(GetStdHandle(STD_ERROR_HANDLE))) SetStdHandle(STD_ERROR_HANDLE, console);
}

void ignore_file_size_limit_signal() {}  // no file-size limit signal on Windows

const char LINE_END[] = "\r\n";

void write_stdout(std::string_view text) { write_standard(STD_OUTPUT_HANDLE, text); }

void write_stderr(std::string_view text) { write_standard(STD_ERROR_HANDLE, text); }

void exit_now(int status) {
    // No flush here: output is flushed as it is written, and a stdio lock held by another thread (the
    // hard watchdog ends the process from its own thread) must not keep the process alive.
    // TerminateProcess ends every thread on the spot and runs no DLL detach code and no atexit handler, so
    // no library's teardown (the toolkit's included) runs, races the watchdog thread or hangs. ExitProcess
    // would run all of them.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));  // not reached: terminating the own process does not return
}

bool NewFile::create(const std::string& path, bool& taken, std::string& error) {
    close();
    // No sharing: nothing else opens the file while it is written.
    HANDLE file =
        CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = error_text(code);
        return false;
    }
    taken = false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool NewFile::write(const void* data, std::size_t size, std::string& error) {
    if (handle_ == NO_HANDLE) {
        error = error_text(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!write_all(as_handle(handle_), data, size)) {
        error = last_error_text();
        return false;
    }
    return true;
}

bool NewFile::flush_and_close(std::string& error) {
    HANDLE file = as_handle(std::exchange(handle_, NO_HANDLE));
    DWORD code = file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
    if (code == ERROR_SUCCESS && !FlushFileBuffers(file)) code = GetLastError();
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && code == ERROR_SUCCESS) code = GetLastError();
    if (code != ERROR_SUCCESS) error = error_text(code);
    return code == ERROR_SUCCESS;
}

void NewFile::close() {
    if (handle_ != NO_HANDLE) CloseHandle(as_handle(std::exchange(handle_, NO_HANDLE)));
}

bool ready_as_new(const std::string&, std::string&) { return true; }  // it inherits its folder's permissions

bool ready_to_replace(const std::string& existing, const std::string&, std::string& error) {
    // The new file inherits its folder's permissions; a read-only file would make the rename fail with a
    // bare "access denied".
    const DWORD attributes = GetFileAttributesW(utf8_to_wide(existing).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    error = "the file is read-only";
    return false;
}

bool replace_by_rename(const std::string& from, const std::string& to, std::string& error) {
    if (MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = last_error_text();
    return false;
}

bool rename_unless_taken(const std::string& from, const std::string& to, bool& taken, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        taken = false;
        return true;
    }
    const DWORD code = GetLastError();
    taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    error = error_text(code);
    return false;
}

bool sync_folder(const std::string&, std::string&) { return true; }  // the renames are written through

bool resolve_links(const std::string& path, std::string& resolved, std::string& error) {
    const std::wstring wide = utf8_to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        resolved = path;
        return true;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, the handle is the file at the end of the links.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = last_error_text();
        return false;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (n >= final_path.size()) {
        final_path.resize(n);
        n = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    const DWORD code = n == 0 || n >= final_path.size() ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(file);
    if (code != ERROR_SUCCESS) {
        error = error_text(code);
        return false;
    }
    final_path.resize(n);
    // "\\?\C:\..." names a drive path; "\\?\UNC\..." a share, kept as it is.
    if (final_path.rfind(L"\\\\?\\", 0) == 0 && final_path.size() > 6 && final_path[5] == L':') final_path.erase(0, 4);
    resolved = wide_to_utf8(final_path);
    return true;
}

std::vector<std::string> names_starting_with(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(utf8_to_wide(join_path(folder, std::string(prefix) + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = wide_to_utf8(found.cFileName);
        if (name.rfind(prefix, 0) == 0) names.push_back(std::move(name));  // the pattern also matches short names
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool remove_file(const std::string& path) { return DeleteFileW(utf8_to_wide(path).c_str()) != 0; }

}  // namespace lumicrop::platform
