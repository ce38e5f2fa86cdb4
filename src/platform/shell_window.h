// The resident shell's window and what hangs off it: registered messages, the message loop and timers,
// the global hotkey, the tray icon with its tooltip, balloons and menu, and the modal About box.
// The numbers are Win32's on both platforms, so the window procedure is written once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumicrop::platform {

// Window message numbers (the Win32 values; the X11 loop dispatches the same ones).
namespace wm {
inline constexpr unsigned DESTROY = 2;
inline constexpr unsigned COMMAND = 273;
inline constexpr unsigned TIMER = 275;
inline constexpr unsigned LBUTTONDBLCLK = 515;
inline constexpr unsigned RBUTTONUP = 517;
inline constexpr unsigned HOTKEY = 786;
inline constexpr unsigned USER = 1024;
}  // namespace wm

using WindowHandle = std::uintptr_t;

// The number the system gives a message name; the same in every process of the session. 0 on failure.
unsigned register_message(const std::string& name);

// A top-level window of exactly this class, when one exists.
std::optional<WindowHandle> find_window(const std::string& class_name);

// Posts a message to a window, possibly another process's; false when it could not be posted.
bool post_message(WindowHandle window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

// Posts a message to every top-level window of the desktop (HWND_BROADCAST); false when it could not be
// posted.
bool broadcast_message(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

// One entry of the tray menu; id 0 with `separator` for a line. A `checkable` entry is one that a tick
// may show on (hosts that draw a check box then draw it empty when not `checked`).
struct MenuItem {
    std::string text;
    unsigned id = 0;
    bool checkable = false;
    bool checked = false;
    bool separator = false;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct ShellCallbacks {
    // The window procedure: gets every message of the window, returns its result.
    std::function<std::intptr_t(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)> wndproc;
    // The tray menu as it should look now; for tray hosts that ask for the menu themselves.
    std::function<std::vector<MenuItem>()> menu;
    // One line for the shared log.
    std::function<void(std::string_view)> log;
};

// The one hidden shell window of the process. Everything runs on the thread that made it.
class ShellWindow {
public:
    explicit ShellWindow(ShellCallbacks callbacks);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Registers the window class and creates the window, never shown. False with `failure`, the line
    // for the log, when either step fails.
    bool create(const std::string& class_name, const std::string& title, std::string& failure);
    WindowHandle handle() const;

    // Runs the message loop until post_quit() or an error.
    void run();
    void post_quit();
    // Destroys the window; the window procedure gets wm::DESTROY.
    void destroy();
    std::intptr_t default_proc(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

    // A timer that sends wm::TIMER with `id` every `ms` until killed.
    void set_timer(unsigned id, unsigned ms);
    void kill_timer(unsigned id);

    // The global hotkey `id` as Win32 modifier bits and virtual-key code; pressing it sends wm::HOTKEY
    // with `id`. False when the combination cannot be had (another program holds it).
    bool register_hotkey(unsigned id, unsigned mods, unsigned vk);
    void unregister_hotkey(unsigned id);

    // The tray image: the icon file at `ico_path`, or the system's application icon when the path is
    // empty or the file gives no icon (then `problem` says why, for a non-empty path).
    void load_tray_image(const std::string& ico_path, std::string& problem);
    // Builds the tray record: icon `uid`, whose clicks arrive as `callback_msg` (wparam the id, lparam
    // the mouse message), showing the loaded image. Until then the tray calls below do nothing.
    void tray_init(unsigned uid, unsigned callback_msg);
    bool tray_exists() const;
    // Adds the icon with its callback, image and tooltip. False with `failure`, the line for the log,
    // when the taskbar refuses it (an icon already there is refused too: delete it first).
    bool tray_add(const std::string& tip, std::string& failure);
    void tray_set_tip(const std::string& tip);
    void tray_balloon(const std::string& title, const std::string& text);
    void tray_delete();

    // Shows the menu at the pointer and waits for the choice: the item's id, or 0 when dismissed or
    // when the tray host shows the menu itself.
    unsigned popup_menu(const std::vector<MenuItem>& items);
    // An information box with an OK button; returns when the user has seen it.
    void message_box(const std::string& title, const std::string& text);

    // Shows `folder` in the desktop's file manager (no shell command line involved). When that fails,
    // at once or when the opener ends without success, `failed` gets why, from the message loop.
    void open_folder(const std::string& folder, std::function<void(const std::string& reason)> failed);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumicrop::platform
