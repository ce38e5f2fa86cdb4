// The clipboard hand-over on Windows: OleFlushClipboard renders what the toolkit offered into memory that
// the system owns; the "locker" is the process whose window has the clipboard open.
#include "platform/clipboard.h"

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <cstdio>

#include "platform/win32/text.h"

namespace lumicrop::platform {

// The toolkit has already offered the image or text; the flush needs nothing else.
struct ClipboardHandOver::State {};

ClipboardHandOver::ClipboardHandOver(const ClipboardImage&) : state_(std::make_unique<State>()) {}
ClipboardHandOver::ClipboardHandOver(ClipboardText) : state_(std::make_unique<State>()) {}

ClipboardHandOver::~ClipboardHandOver() = default;

FlushResult ClipboardHandOver::attempt() {
    // Any result but S_OK, other success codes included, is a failure.
    const auto hr = static_cast<std::uint32_t>(::OleFlushClipboard());
    FlushResult result;
    if (hr == 0) {
        result.outcome = FlushResult::Outcome::Done;
        result.code = "hr=0";
        return result;
    }
    char code[32];
    std::snprintf(code, sizeof code, "hr=0x%08X", static_cast<unsigned>(hr));
    result.outcome = FlushResult::Outcome::Failed;
    result.code = code;
    return result;
}

bool find_clipboard_locker(ClipboardLocker& locker, std::string& error) {
    locker = ClipboardLocker{};
    HWND window = ::GetOpenClipboardWindow();
    if (!window) return true;
    DWORD pid = 0;
    if (::GetWindowThreadProcessId(window, &pid) == 0) {
        error = error_text(::GetLastError());
        return false;
    }
    locker.found = true;
    locker.pid = pid;
    constexpr DWORD QUERY_LIMITED_INFORMATION = 4096;  // PROCESS_QUERY_LIMITED_INFORMATION
    constexpr DWORD PATH_CHARS = 512;
    if (HANDLE process = ::OpenProcess(QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[PATH_CHARS];
        DWORD size = PATH_CHARS;
        if (::QueryFullProcessImageNameW(process, 0, path, &size)) locker.path = wide_to_utf8({path, size});
        ::CloseHandle(process);
    }
    return true;
}

int run_clipboard_owner() { return 1; }  // the system keeps a flushed clipboard: Windows has no owner process

}  // namespace lumicrop::platform
