/*
 * Opens a hidden window that other processes can find by its class name, and queues messages for
 * another process's window by number or registered name. Success means queued, not handled.
 */
#include <windows.h>

#include <string>

#include "platform/win32/text.h"
#include "shell_window.h"

namespace lumicrop::test {

// An ordinary (not message-only) hidden top-level window, as the shell's, so window enumeration finds it.
bool open_shell_window(const char* class_name) {
    // Static, so it keeps the first call's name: a second call registers the same class again and
    // returns false.
    static std::wstring name = platform::utf8_to_wide(class_name);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name.c_str();
    if (!RegisterClassW(&wc)) return false;
    return CreateWindowExW(0, name.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr) !=
           nullptr;
}

bool post_numbered_message(std::uintptr_t window, unsigned msg, std::uintptr_t wparam) {
    return PostMessageW(reinterpret_cast<HWND>(window), msg, wparam, 0) != 0;
}

unsigned long flood_named_message(std::uintptr_t window, const char* name, unsigned long count) {
    const UINT msg = RegisterWindowMessageA(name);
    // The first refused post, as with a full queue, ends the loop, so the result can be below
    // `count`.
    unsigned long posted = 0;
    while (msg != 0 && posted < count && PostMessageW(reinterpret_cast<HWND>(window), msg, 0, 0)) ++posted;
    return posted;
}

}  // namespace lumicrop::test
