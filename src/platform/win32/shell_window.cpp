// The shell window on Windows: a hidden WS_POPUP top-level window, the notification-area icon through
// one NOTIFYICONDATAW whose uFlags name exactly what each call changes, RegisterHotKey, TrackPopupMenu
// and MessageBoxW.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/shell_window.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

struct ShellWindow::Impl {
    ShellCallbacks cb;
    HWND hwnd = nullptr;
    HICON hicon = nullptr;
    NOTIFYICONDATAW icon{};
    bool icon_built = false;
};

namespace {

ShellWindow::Impl* the_window = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!the_window || !the_window->cb.wndproc) return DefWindowProcW(hwnd, msg, wparam, lparam);
    // Messages arrive while CreateWindowExW is still running, before it has returned the handle.
    if (!the_window->hwnd) the_window->hwnd = hwnd;
    return the_window->cb.wndproc(msg, wparam, lparam);
}

// Copies a text into one of the record's fixed fields; the caller has cut it to fit already, this only
// makes sure the terminating zero always has room.
template <std::size_t N>
void set_field(wchar_t (&field)[N], const std::string& text) {
    std::wstring wide = utf8_to_wide(text);
    std::size_t n = std::min(wide.size(), N - 1);
    std::wmemcpy(field, wide.data(), n);
    field[n] = L'\0';
}

}  // namespace

unsigned register_message(const std::string& name) { return RegisterWindowMessageW(utf8_to_wide(name).c_str()); }

std::optional<WindowHandle> find_window(const std::string& class_name) {
    HWND window = FindWindowW(utf8_to_wide(class_name).c_str(), nullptr);
    if (!window) return std::nullopt;
    return reinterpret_cast<WindowHandle>(window);
}

bool post_message(WindowHandle window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    return PostMessageW(reinterpret_cast<HWND>(window), msg, wparam, lparam) != 0;
}

bool broadcast_message(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    return PostMessageW(HWND_BROADCAST, msg, wparam, lparam) != 0;
}

ShellWindow::ShellWindow(ShellCallbacks callbacks) : impl_(std::make_unique<Impl>()) {
    impl_->cb = std::move(callbacks);
    the_window = impl_.get();
}

ShellWindow::~ShellWindow() {
    if (the_window == impl_.get()) the_window = nullptr;
}

bool ShellWindow::create(const std::string& class_name, const std::string& title, std::string& failure) {
    const std::wstring cls = utf8_to_wide(class_name);
    const std::wstring name = utf8_to_wide(title);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassW(&wc)) {
        failure = "RegisterClassW failed: " + std::to_string(GetLastError());
        return false;
    }
    // An ordinary top-level window, not a message-only one: those get no broadcasts ("TaskbarCreated").
    HWND hwnd =
        CreateWindowExW(0, cls.c_str(), name.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        failure = "CreateWindowExW failed: " + std::to_string(GetLastError());
        return false;
    }
    impl_->hwnd = hwnd;
    return true;
}

WindowHandle ShellWindow::handle() const { return reinterpret_cast<WindowHandle>(impl_->hwnd); }

void ShellWindow::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ShellWindow::post_quit() { PostQuitMessage(0); }

void ShellWindow::destroy() { DestroyWindow(impl_->hwnd); }

std::intptr_t ShellWindow::default_proc(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    return DefWindowProcW(impl_->hwnd, msg, wparam, lparam);
}

void ShellWindow::set_timer(unsigned id, unsigned ms) { SetTimer(impl_->hwnd, id, ms, nullptr); }

void ShellWindow::kill_timer(unsigned id) { KillTimer(impl_->hwnd, id); }

bool ShellWindow::register_hotkey(unsigned id, unsigned mods, unsigned vk) {
    return RegisterHotKey(impl_->hwnd, static_cast<int>(id), mods, vk) != 0;
}

void ShellWindow::unregister_hotkey(unsigned id) { UnregisterHotKey(impl_->hwnd, static_cast<int>(id)); }

void ShellWindow::load_tray_image(const std::string& ico_path, std::string& problem) {
    impl_->hicon = nullptr;
    if (!ico_path.empty()) {
        impl_->hicon = static_cast<HICON>(
            LoadImageW(nullptr, utf8_to_wide(ico_path).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
        if (!impl_->hicon) problem = ico_path + ": " + error_text(GetLastError());
    }
    if (!impl_->hicon) impl_->hicon = LoadIconW(nullptr, IDI_APPLICATION);
}

void ShellWindow::tray_init(unsigned uid, unsigned callback_msg) {
    NOTIFYICONDATAW& icon = impl_->icon;
    icon = NOTIFYICONDATAW{};
    icon.cbSize = sizeof(NOTIFYICONDATAW);  // the whole record, up to hBalloonIcon
    icon.hWnd = impl_->hwnd;
    icon.uID = uid;
    icon.uCallbackMessage = callback_msg;
    icon.hIcon = impl_->hicon;
    impl_->icon_built = true;
}

bool ShellWindow::tray_exists() const { return impl_->icon_built; }

bool ShellWindow::tray_add(const std::string& tip, std::string& failure) {
    NOTIFYICONDATAW& icon = impl_->icon;
    // A balloon or a tooltip change left uFlags at NIF_INFO or NIF_TIP; with those the icon would not
    // register, so the full set is restored.
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.hIcon = impl_->hicon;
    set_field(icon.szTip, tip);
    if (Shell_NotifyIconW(NIM_ADD, &icon)) return true;
    failure = "Shell_NotifyIconW ADD failed, err=" + std::to_string(GetLastError());
    return false;
}

void ShellWindow::tray_set_tip(const std::string& tip) {
    NOTIFYICONDATAW& icon = impl_->icon;
    icon.uFlags = NIF_TIP;
    set_field(icon.szTip, tip);
    Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void ShellWindow::tray_balloon(const std::string& title, const std::string& text) {
    NOTIFYICONDATAW& icon = impl_->icon;
    icon.uFlags = NIF_INFO;
    set_field(icon.szInfoTitle, title);
    set_field(icon.szInfo, text);
    icon.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void ShellWindow::tray_delete() { Shell_NotifyIconW(NIM_DELETE, &impl_->icon); }

unsigned ShellWindow::popup_menu(const std::vector<MenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    for (const MenuItem& item : items) {
        if (item.separator)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : 0), item.id, utf8_to_wide(item.text).c_str());
    }
    POINT pointer{};
    GetCursorPos(&pointer);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(impl_->hwnd);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                                         pointer.x, pointer.y, 0, impl_->hwnd, nullptr));
    DestroyMenu(menu);
    return chosen;
}

void ShellWindow::message_box(const std::string& title, const std::string& text) {
    MessageBoxW(impl_->hwnd, utf8_to_wide(text).c_str(), utf8_to_wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

void ShellWindow::open_folder(const std::string& folder, std::function<void(const std::string&)> failed) {
    // The default action for a folder: the file manager shows it. ShellExecuteW knows the outcome at once.
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, utf8_to_wide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32) failed("ShellExecuteW: " + error_text(static_cast<unsigned long>(code)));
}

}  // namespace lumicrop::platform
