// The shell window on Windows: a hidden WS_POPUP top-level window whose window procedure maps the shell's
// messages (WM_HOTKEY, the tray callback, WM_COMMAND, the registered messages, WM_TIMER, WM_DESTROY)
// onto the shell's events, the notification-area icon through one NOTIFYICONDATAW whose uFlags name
// exactly what each call changes, RegisterHotKey, TrackPopupMenu and MessageBoxW.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/shell_window.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

namespace {

// The tray icon's id and callback message, and the hotkey's id.
constexpr UINT WM_TRAYMSG = WM_USER + 1;
constexpr UINT TRAY_UID = 1;
constexpr int HOTKEY_ID = 1;

}  // namespace

struct ShellWindow::Impl {
    ShellEvents& events;
    ShellNames names;
    UINT reload_msg = 0;
    UINT showme_msg = 0;
    UINT taskbar_created = 0;
    HWND hwnd = nullptr;
    HICON hicon = nullptr;
    NOTIFYICONDATAW icon{};
    bool icon_built = false;
    std::vector<unsigned> timers;  // the ids of timers that were set: WM_TIMER of any other id is not ours

    Impl(ShellEvents& e, ShellNames n) : events(e), names(std::move(n)) {}
    LRESULT window_proc(UINT msg, WPARAM wparam, LPARAM lparam);
};

namespace {

ShellWindow::Impl* the_window = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!the_window) return DefWindowProcW(hwnd, msg, wparam, lparam);
    // Messages arrive while CreateWindowExW is still running, before it has returned the handle.
    if (!the_window->hwnd) the_window->hwnd = hwnd;
    return the_window->window_proc(msg, wparam, lparam);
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

// The window procedure: the first test that matches hands the message on as the shell's event; the
// rest go to the default procedure.
LRESULT ShellWindow::Impl::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_HOTKEY && wparam == HOTKEY_ID) {
        events.hotkey_pressed();
    } else if (msg == WM_TRAYMSG && lparam == WM_RBUTTONUP) {
        events.tray_menu_requested();
    } else if (msg == WM_TRAYMSG && lparam == WM_LBUTTONDBLCLK) {
        events.tray_activated();
    } else if (msg == WM_COMMAND) {
        events.menu_command(static_cast<unsigned>(wparam & 0xFFFF));
    } else if (msg == showme_msg && showme_msg != 0) {
        events.show_me();
    } else if (msg == WM_TIMER && std::find(timers.begin(), timers.end(), wparam) != timers.end()) {
        events.timer(static_cast<unsigned>(wparam));
    } else if (msg == taskbar_created && taskbar_created != 0) {
        events.tray_host_restarted();
    } else if (msg == reload_msg && reload_msg != 0) {
        events.reload_requested();
    } else if (msg == WM_DESTROY) {
        events.destroyed();
    } else {
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    return 0;
}

NamedMessage register_message(const std::string& name) {
    return NamedMessage{RegisterWindowMessageW(utf8_to_wide(name).c_str())};
}

WindowLookup find_window(const std::string& class_name) {
    ::SetLastError(0);
    HWND window = FindWindowW(utf8_to_wide(class_name).c_str(), nullptr);
    if (window) return {WindowLookup::Outcome::Found, reinterpret_cast<WindowHandle>(window), {}};
    // No window sets no error, or says that no window of the class was ever made; anything else means
    // the windows could not be looked at.
    const DWORD error = ::GetLastError();
    if (error == 0 || error == ERROR_CANNOT_FIND_WND_CLASS) return {};
    return {WindowLookup::Outcome::CannotLook, 0, error_text(error)};
}

// Every named message carries wParam 0 and lParam 0.
bool post_message(WindowHandle window, NamedMessage message) {
    return PostMessageW(reinterpret_cast<HWND>(window), message.id, 0, 0) != 0;
}

bool broadcast_message(NamedMessage message) { return PostMessageW(HWND_BROADCAST, message.id, 0, 0) != 0; }

ShellWindow::ShellWindow(ShellEvents& events, ShellNames names)
    : impl_(std::make_unique<Impl>(events, std::move(names))) {
    Impl& s = *impl_;
    s.reload_msg = register_message(s.names.reload_message).id;
    s.showme_msg = register_message(s.names.show_me_message).id;
    s.taskbar_created = register_message("TaskbarCreated").id;
    the_window = impl_.get();
}

ShellWindow::~ShellWindow() {
    if (the_window == impl_.get()) the_window = nullptr;
}

bool ShellWindow::create(std::string& failure) {
    const std::wstring cls = utf8_to_wide(impl_->names.class_name);
    const std::wstring name = utf8_to_wide(impl_->names.title);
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

void ShellWindow::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ShellWindow::quit() { PostQuitMessage(0); }

void ShellWindow::destroy() { DestroyWindow(impl_->hwnd); }

void ShellWindow::set_timer(unsigned id, unsigned ms) {
    if (std::find(impl_->timers.begin(), impl_->timers.end(), id) == impl_->timers.end()) impl_->timers.push_back(id);
    SetTimer(impl_->hwnd, id, ms, nullptr);
}

void ShellWindow::kill_timer(unsigned id) { KillTimer(impl_->hwnd, id); }

HotkeyState ShellWindow::register_hotkey(unsigned mods, unsigned vk) {
    // MOD_NOREPEAT: a held hotkey gives one WM_HOTKEY, not one per auto-repeat (each would start a capture
    // that ends the one before). Virtual keys do not depend on the layout: a refusal is another holder.
    return RegisterHotKey(impl_->hwnd, HOTKEY_ID, mods | MOD_NOREPEAT, vk) ? HotkeyState::Registered
                                                                           : HotkeyState::Taken;
}

void ShellWindow::unregister_hotkey() { UnregisterHotKey(impl_->hwnd, HOTKEY_ID); }

void ShellWindow::tray_init(const std::string& ico_path, std::string& problem) {
    impl_->hicon = nullptr;
    if (!ico_path.empty()) {
        impl_->hicon = static_cast<HICON>(
            LoadImageW(nullptr, utf8_to_wide(ico_path).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
        if (!impl_->hicon) problem = ico_path + ": " + error_text(GetLastError());
    }
    if (!impl_->hicon) impl_->hicon = LoadIconW(nullptr, IDI_APPLICATION);
    NOTIFYICONDATAW& icon = impl_->icon;
    icon = NOTIFYICONDATAW{};
    icon.cbSize = sizeof(NOTIFYICONDATAW);  // the whole record, up to hBalloonIcon
    icon.hWnd = impl_->hwnd;
    icon.uID = TRAY_UID;
    icon.uCallbackMessage = WM_TRAYMSG;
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

void ShellWindow::tray_balloon(const std::string& title, const std::string& text, BalloonKind kind) {
    NOTIFYICONDATAW& icon = impl_->icon;
    icon.uFlags = NIF_INFO;
    set_field(icon.szInfoTitle, title);
    set_field(icon.szInfo, text);
    // The icon has one balloon: a later one takes its place whatever its kind. A warning at least looks
    // like one.
    icon.dwInfoFlags = kind == BalloonKind::Warning ? NIIF_WARNING : NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void ShellWindow::tray_delete() { Shell_NotifyIconW(NIM_DELETE, &impl_->icon); }

void ShellWindow::show_menu(const std::vector<MenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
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
    // Carried out from the message loop, once the menu is gone; 0 (dismissed) matches no command.
    PostMessageW(impl_->hwnd, WM_COMMAND, chosen, 0);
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
