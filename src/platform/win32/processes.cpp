#include "platform/processes.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <string>

#include "platform/win32/text.h"

namespace lumicrop::platform {

namespace {

// The Terminal Services session of process `pid`, whose Local\ namespace is that session's own; empty
// when it cannot be told.
std::string session_of(DWORD pid) {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(pid, &session)) return {};
    return std::to_string(session);
}

}  // namespace

std::string current_session() { return session_of(::GetCurrentProcessId()); }

std::vector<std::uint32_t> list_process_ids(std::size_t max_count) {
    std::vector<DWORD> ids(max_count);
    DWORD written = 0;
    // The call's result is not looked at: the bytes it reports as written say what there is.
    ::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &written);
    // Bytes become a count: 12 written bytes give 3 ids. A full list may be cut off at max_count.
    return {ids.begin(), ids.begin() + std::min<std::size_t>(written / sizeof(DWORD), ids.size())};
}

ProcessRef::~ProcessRef() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ProcessRef::open(std::uint32_t pid) {
    // Both rights are asked for together, so a process that refuses termination cannot be opened
    // for its path either.
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    handle_ = reinterpret_cast<std::intptr_t>(process);
    pid_ = pid;
    return true;
}

bool ProcessRef::image_path(std::string& path) const {
    wchar_t buffer[1024];
    DWORD size = 1024;
    if (handle_ == -1 || !::QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(handle_), 0, buffer, &size))
        return false;
    path = wide_to_utf8({buffer, size});
    return true;
}

std::string ProcessRef::session() const { return handle_ == -1 ? std::string() : session_of(pid_); }

bool ProcessRef::terminate() { return handle_ != -1 && ::TerminateProcess(reinterpret_cast<HANDLE>(handle_), 0); }

bool process_has_ended(std::uint32_t pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // No process has that id.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

namespace {

struct WindowSearch {
    std::wstring class_name;
    std::set<std::uint32_t>* pids;
};

BOOL CALLBACK visit_window(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<WindowSearch*>(param);
    wchar_t name[256];
    int length = ::GetClassNameW(window, name, 256);
    if (length > 0 && search.class_name == std::wstring_view(name, static_cast<std::size_t>(length))) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid != 0) search.pids->insert(pid);
    }
    return TRUE;  // never stop early
}

}  // namespace

bool find_window_owner_pids(const std::string& class_name, std::set<std::uint32_t>& pids, std::string& error) {
    WindowSearch search{utf8_to_wide(class_name), &pids};
    // The result is not looked at; a failure to enumerate at all leaves the set as it is.
    ::SetLastError(0);
    // A zero return is an error only with a last error set, hence the reset before the call.
    if (!::EnumWindows(visit_window, reinterpret_cast<LPARAM>(&search)) && ::GetLastError() != 0) {
        error = error_text(::GetLastError());
        return false;
    }
    return true;
}

}  // namespace lumicrop::platform
