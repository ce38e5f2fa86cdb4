// The resident shell's window and what hangs off it: the loop and its timers, the global hotkey, the
// tray icon with its tooltip, balloons and menu, and the About box. What happens to the window reaches
// the shell as typed events (ShellEvents), which the shell implements and each backend calls from its
// loop: Windows maps its window messages onto them, X11 calls them from its poll() loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumicrop::platform {

using WindowHandle = std::uintptr_t;

// A message that processes send one another by name (the settings window's reload, a second start's
// show-me): the system's number for the name, the same in every process of the session. Windows: a
// registered window message; X11: the name's atom, the type of a ClientMessage. 0: none.
struct NamedMessage {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// The message of this name; none (0) on failure.
NamedMessage register_message(const std::string& name);

// What looking for a window found. "Cannot look" (no display, the connection refused or broken, the list of
// windows refused) is not "none there": nothing may be concluded from it.
struct WindowLookup {
    enum class Outcome { Found, NotFound, CannotLook };
    Outcome outcome = Outcome::NotFound;
    WindowHandle window = 0;  // Found: the window
    std::string error;        // CannotLook: why, for the log
};

// A top-level window of exactly this class, of this process's session.
WindowLookup find_window(const std::string& class_name);

// Posts a named message to a window, possibly another process's; false when it could not be posted.
bool post_message(WindowHandle window, NamedMessage message);

// Posts a named message to every top-level window of the desktop; false when it could not be posted.
bool broadcast_message(NamedMessage message);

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

// Whether the global hotkey is held: registered, refused because another program holds the combination,
// or impossible because the keyboard's current layout has no key for it (X11, where the key is looked up
// by its symbol; the layout may change back).
enum class HotkeyState { Registered, Taken, NoSuchKey };

// What a balloon tells the user. A warning (something does not work and wants the user's hand) stays until
// the user dismisses it or a later warning takes its place: news never hides a warning.
enum class BalloonKind { Information, Warning };

// What happens to the shell, as its behaviour receives it. Implemented by the shell; called by the
// backend from its loop, on the shell's one thread (also from inside the modal loops of the menu and
// the About box on Windows).
class ShellEvents {
public:
    // A new press of the hotkey; a held key's auto-repeat is no new press.
    virtual void hotkey_pressed() = 0;
    // The hotkey that was registered was lost, or came back, without the shell asking: after a change of
    // the keyboard mapping or layout (X11).
    virtual void hotkey_state_changed(HotkeyState state) = 0;
    // The icon's primary action: a double click on Windows, Activate (a left click) from a tray host.
    virtual void tray_activated() = 0;
    // The icon asks for its menu: the right button released on Windows, ContextMenu from a tray host.
    virtual void tray_menu_requested() = 0;
    // An entry of the menu was chosen, after the menu has gone.
    virtual void menu_command(unsigned id) = 0;
    // Another process's named messages, as ShellNames names them.
    virtual void reload_requested() = 0;
    virtual void show_me() = 0;
    // The taskbar or tray host (re)appeared: the icon must be added again.
    virtual void tray_host_restarted() = 0;
    // A timer set with ShellWindow::set_timer is due.
    virtual void timer(unsigned id) = 0;
    // The window is being destroyed (ShellWindow::destroy).
    virtual void destroyed() = 0;

    // The tray menu as it should look now: for tray hosts that ask for the menu themselves.
    virtual std::vector<MenuItem> menu() = 0;
    // One line for the shared log.
    virtual void log(std::string_view line) = 0;

protected:
    ~ShellEvents() = default;
};

// The names that make a window the shell's: its class and title, and the named messages that reach it
// as ShellEvents::reload_requested and show_me.
struct ShellNames {
    std::string class_name;
    std::string title;
    std::string reload_message;
    std::string show_me_message;
};

// The one hidden shell window of the process. Everything runs on the thread that made it.
class ShellWindow {
public:
    // Learns the numbers of the named messages (and of the taskbar's restart, where it is a message),
    // in this order: reload, show-me, taskbar.
    ShellWindow(ShellEvents& events, ShellNames names);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Registers the window class and creates the window, never shown. False with `failure`, the line
    // for the log, when either step fails.
    bool create(std::string& failure);

    // Runs the loop, calling the events, until quit() or an error.
    void run();
    void quit();
    // Destroys the window: the events get destroyed() first.
    void destroy();

    // A timer that calls ShellEvents::timer with `id` every `ms` until killed.
    void set_timer(unsigned id, unsigned ms);
    void kill_timer(unsigned id);

    // The global hotkey as Win32 modifier bits and virtual-key code; pressing it calls
    // ShellEvents::hotkey_pressed, once however long the key is held. Whether it could be had now; on X11
    // the combination stays wanted until unregistered, and is grabbed again after every keyboard mapping
    // change, which ShellEvents::hotkey_state_changed reports when the state differs.
    HotkeyState register_hotkey(unsigned mods, unsigned vk);
    void unregister_hotkey();

    // Builds the tray record with its image: the icon file at `ico_path`, or the system's application
    // icon when the path is empty or the file gives no icon (then `problem` says why, for a non-empty
    // path). Until then the tray calls below do nothing.
    void tray_init(const std::string& ico_path, std::string& problem);
    bool tray_exists() const;
    // Adds the icon with its image and tooltip. False with `failure`, the line for the log, when the
    // taskbar refuses it (an icon already there is refused too: delete it first).
    bool tray_add(const std::string& tip, std::string& failure);
    void tray_set_tip(const std::string& tip);
    // Windows: the icon's one balloon, with the warning icon for a warning. X11: a desktop notification;
    // each kind replaces its own last one, so news never replaces a warning.
    void tray_balloon(const std::string& title, const std::string& text, BalloonKind kind);
    void tray_delete();

    // Shows the menu: Windows at the pointer, and the chosen entry comes back as menu_command from the
    // loop once the menu is gone; a tray host that draws the menu itself is told when it changed.
    void show_menu(const std::vector<MenuItem>& items);
    // An information box with an OK button (Windows: modal) or a notification that stays until dismissed.
    void message_box(const std::string& title, const std::string& text);

    // Shows `folder` in the desktop's file manager (no shell command line involved). When that fails,
    // at once or when the opener ends without success, `failed` gets why, from the loop.
    void open_folder(const std::string& folder, std::function<void(const std::string& reason)> failed);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumicrop::platform
