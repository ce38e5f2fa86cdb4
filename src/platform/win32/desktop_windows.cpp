// The desktop's windows on Windows: EnumWindows lists the top-level windows in z-order, topmost first.
// The desktop window manager knows their outer bounds without the invisible resize borders
// (DWMWA_EXTENDED_FRAME_BOUNDS) and which ones are cloaked (on another virtual desktop, or a suspended
// app's); dwmapi.dll is loaded from the system folder when first needed, so that the other modes never map
// it.
#include <windows.h>

#include <dwmapi.h>

#include "platform/desktop_windows.h"
#include "platform/system.h"

namespace lumicrop::platform {

namespace {

using GetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);

struct Listing {
    std::vector<Rect>* rects;
    DWORD own_process;
    GetWindowAttribute dwm_attribute;  // nullptr without the desktop window manager
};

GetWindowAttribute load_dwm_attribute() {
    HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC proc = dwmapi ? GetProcAddress(dwmapi, "DwmGetWindowAttribute") : nullptr;
    return reinterpret_cast<GetWindowAttribute>(reinterpret_cast<void (*)()>(proc));
}

BOOL CALLBACK add_window(HWND window, LPARAM param) {
    const Listing& listing = *reinterpret_cast<const Listing*>(param);
    if (!IsWindowVisible(window) || IsIconic(window)) return TRUE;
    if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == listing.own_process) return TRUE;
    DWORD cloaked = 0;
    if (listing.dwm_attribute && SUCCEEDED(listing.dwm_attribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
        cloaked)
        return TRUE;
    RECT r{};
    if (!listing.dwm_attribute || FAILED(listing.dwm_attribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)))
        if (!GetWindowRect(window, &r)) return TRUE;
    if (r.right > r.left && r.bottom > r.top)
        listing.rects->push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    return TRUE;
}

}  // namespace

DesktopWindows read_desktop_windows(DesktopOrigin origin) {
    static const GetWindowAttribute dwm_attribute = load_dwm_attribute();
    DesktopWindows found;
    Listing listing{&found.rects, GetCurrentProcessId(), dwm_attribute};
    if (!EnumWindows(add_window, reinterpret_cast<LPARAM>(&listing))) {
        found.error = "EnumWindows failed: " + last_error_text();
        found.rects.clear();
        return found;
    }
    for (Rect& r : found.rects) {
        r.left -= origin.x;
        r.top -= origin.y;
    }
    return found;
}

}  // namespace lumicrop::platform
