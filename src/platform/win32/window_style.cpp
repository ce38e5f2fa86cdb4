#include "platform/window_style.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace lumicrop::platform {

bool make_click_through(std::uintptr_t window, std::string& error) {
    HWND hwnd = reinterpret_cast<HWND>(window);
    // A style of 0 is also a valid answer: only the last error tells a failure apart.
    SetLastError(0);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (style == 0 && GetLastError() != 0) {
        error = "GetWindowLongPtrW failed: " + error_text(GetLastError());
        return false;
    }
    SetLastError(0);
    if (SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT) == 0 && GetLastError() != 0) {
        error = "SetWindowLongPtrW failed: " + error_text(GetLastError());
        return false;
    }
    return true;
}

}  // namespace lumicrop::platform
