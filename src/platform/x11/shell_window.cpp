// The shell window on X11: an unmapped top-level window found by its WM_CLASS, named messages as atoms
// carried by ClientMessage events, and one poll() over the X connection, the session bus, the timers and
// the folder openers, which calls the shell's events. The tray is a StatusNotifierItem with a dbusmenu
// menu, and balloons are desktop notifications.
#include "platform/shell_window.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/system.h"
#include "platform/x11/ico_file.h"
#include "platform/x11/key_grab.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/dbus_menu.h"
#include "platform/x11/notifications.h"
#include "platform/x11/session_bus.h"
#include "platform/x11/sni_item.h"
#include "platform/x11/top_windows.h"
#include "platform/x11/xcb_support.h"

extern char** environ;

namespace lumicrop::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The tray image: larger images only cost memory, as hosts draw at panel size.
constexpr int TRAY_IMAGE_MAX = 128;

// Events waiting for the shell: an event equal to one already waiting is dropped, so these are distinct
// ones (menu commands and timers of different ids); past this many, any peer could grow the queue.
constexpr std::size_t PENDING_MAX = 64;

// A tray host that appears is heard once it has been quiet this long (a restarted panel announces itself
// several times; any peer may send the host signal in a burst), and at the latest this long after the
// first announcement.
constexpr auto HOST_SETTLE = std::chrono::milliseconds(300);
constexpr auto HOST_SETTLE_MAX = std::chrono::milliseconds(2000);

struct Display {
    XcbConnection conn;
    xcb_window_t root = 0;
};

// The process's one connection for the shell and for finding and messaging other shells.
Display& display() {
    static Display d = [] {
        Display made;
        int number = 0;
        made.conn = connect_display(&number);
        if (made.conn) {
            const xcb_screen_t* screen = screen_of(made.conn.get(), number);
            if (!screen) {
                made.conn.reset();
            } else {
                made.root = screen->root;
            }
        }
        return made;
    }();
    return d;
}

// What the loop has noted for the shell, in the order it happened; the shell hears of it from the loop,
// never from inside the bus's processing.
enum class Pending {
    Hotkey,
    HotkeyState,
    TrayActivated,
    MenuRequested,
    MenuCommand,
    Reload,
    ShowMe,
    TrayHostRestarted,
    Timer
};

struct PendingEvent {
    Pending kind;
    unsigned value = 0;  // the command of MenuCommand, the id of Timer, the HotkeyState of HotkeyState
};

// The tray: one session-bus connection for the item, its menu and the notifications.
struct Tray {
    SessionBus bus;
    DbusMenu menu;
    SniItem item;
    Notifications notifications;

    Tray(const std::string& title, SessionBus::Log log, DbusMenu::Callbacks menu_callbacks,
         SniItem::Callbacks item_callbacks)
        : bus(log),
          menu(bus, std::move(menu_callbacks)),
          item(bus, title, DbusMenu::PATH, std::move(item_callbacks)),
          notifications(bus, title, log) {}

    // Connects and exports the item and its menu. False with `error` when there is no bus.
    bool connect(std::string& error) {
        if (!bus.connect(error)) return false;
        int r = item.publish();
        if (r >= 0) r = menu.publish();
        if (r >= 0) r = item.watch_hosts();
        if (r < 0) {
            error = "cannot export the tray icon on the session bus: " + bus_error_text(nullptr, r);
            bus.close();
            return false;
        }
        return true;
    }
};

}  // namespace

struct ShellWindow::Impl {
    ShellEvents& events;
    ShellNames names;
    xcb_atom_t reload_atom = XCB_ATOM_NONE;
    xcb_atom_t showme_atom = XCB_ATOM_NONE;
    xcb_window_t window = 0;
    std::deque<PendingEvent> queue;
    bool queue_full = false;  // said once in the log, until the queue has room again
    // A tray host that appeared and is not yet heard: when it first did and when it is due.
    std::optional<Clock::time_point> host_first, host_due;
    struct Timer {
        unsigned id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    std::vector<Timer> timers;
    bool quit = false;
    std::unique_ptr<KeyGrab> grab;
    std::unique_ptr<Tray> tray;
    std::string tray_unavailable;  // why there is no session bus, when there is none
    bool tray_built = false;
    // Folder openers still running: their outcome is read when they end.
    struct Opener {
        pid_t pid;
        UniqueFd ended;  // a pidfd: readable once the opener has ended
        std::function<void(const std::string&)> failed;
    };
    std::vector<Opener> openers;

    Impl(ShellEvents& e, ShellNames n) : events(e), names(std::move(n)) {}
    void log(const std::string& line) { events.log(line); }
    void note(Pending kind, unsigned value = 0);
    void host_appeared();
    bool fire_host();
    void on_tray_event(SniItem::Event event);
    void dispatch(const PendingEvent& event);
    void handle_x_event(const xcb_generic_event_t* event);
    // Reaps the openers that have ended and reports those that failed; true when one ended.
    bool reap_openers();
    bool fire_timers();
    int poll_timeout_ms() const;
};

namespace {

xcb_atom_t intern(const std::string& name) {
    Display& d = display();
    if (!d.conn || name.empty()) return XCB_ATOM_NONE;
    const char* const names[] = {name.c_str()};
    return intern_atoms(d.conn.get(), names)[0];
}

// Sends a ClientMessage of the message's type, with no data, to `window`; `checked`: waits for the
// server's verdict.
bool send_message(xcb_connection_t* conn, xcb_window_t window, NamedMessage message, bool checked) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = message.id;
    // Event mask 0: the event goes to the client that made the window.
    const char* bytes = reinterpret_cast<const char*>(&event);
    if (!checked) {
        xcb_send_event(conn, 0, window, 0, bytes);
        return true;
    }
    XcbReply<xcb_generic_error_t> error(xcb_request_check(conn, xcb_send_event_checked(conn, 0, window, 0, bytes)));
    return !error;
}

}  // namespace

NamedMessage register_message(const std::string& name) { return NamedMessage{intern(name)}; }

WindowLookup find_window(const std::string& class_name) {
    Display& d = display();
    if (!d.conn) return {WindowLookup::Outcome::CannotLook, 0, "cannot open the X display"};
    std::vector<xcb_window_t> windows;
    if (!top_level_windows_of_class(d.conn.get(), d.root, class_name, windows))
        return {WindowLookup::Outcome::CannotLook, 0,
                xcb_connection_has_error(d.conn.get()) ? "the connection to the X display is broken"
                                                       : "cannot list the top-level windows"};
    if (windows.empty()) return {};
    return {WindowLookup::Outcome::Found, windows.front(), {}};
}

bool post_message(WindowHandle window, NamedMessage message) {
    Display& d = display();
    if (!d.conn || !message) return false;
    return send_message(d.conn.get(), static_cast<xcb_window_t>(window), message, true);
}

bool broadcast_message(NamedMessage message) {
    Display& d = display();
    if (!d.conn || !message) return false;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(d.conn.get(), xcb_query_tree(d.conn.get(), d.root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Not to this process's own windows: the sender is no shell, and its toolkit would complain of a
    // message it does not know.
    const char* const names[] = {"_NET_WM_PID"};
    const xcb_atom_t pid_atom = intern_atoms(d.conn.get(), names)[0];
    std::vector<xcb_get_property_cookie_t> pids(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        pids[i] = xcb_get_property(d.conn.get(), 0, children[i], pid_atom, XCB_ATOM_CARDINAL, 0, 1);
    // Unchecked: a window that went away meanwhile is no failure of the broadcast, and other programs
    // ignore a message type they do not know.
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(d.conn.get(), pids[i], nullptr));
        if (pid && xcb_get_property_value_length(pid.get()) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())) ==
                static_cast<std::uint32_t>(::getpid()))
            continue;
        send_message(d.conn.get(), children[i], message, false);
    }
    return xcb_flush(d.conn.get()) > 0;
}

ShellWindow::ShellWindow(ShellEvents& events, ShellNames names)
    : impl_(std::make_unique<Impl>(events, std::move(names))) {
    // The tray host's restart is no message on X11 (the tray item hears it on the bus).
    impl_->reload_atom = intern(impl_->names.reload_message);
    impl_->showme_atom = intern(impl_->names.show_me_message);
}

ShellWindow::~ShellWindow() = default;

bool ShellWindow::create(std::string& failure) {
    Display& d = display();
    if (!d.conn) {
        failure = "create shell window failed: cannot open the X display";
        return false;
    }
    const std::string& class_name = impl_->names.class_name;
    const std::string& title = impl_->names.title;
    xcb_connection_t* conn = d.conn.get();
    xcb_window_t window = xcb_generate_id(conn);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        conn, xcb_create_window_checked(conn, 0, window, d.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                        XCB_COPY_FROM_PARENT, 0, nullptr)));
    if (error) {
        failure = "create shell window failed: X error " + std::to_string(error->error_code);
        return false;
    }
    const char* const names[] = {"_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"};
    std::vector<xcb_atom_t> atoms = intern_atoms(conn, names);
    const std::string wm_class = class_name + '\0' + class_name + '\0';
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atoms[1], atoms[2], 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atoms[0], XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_flush(conn);
    impl_->window = window;
    impl_->grab = std::make_unique<KeyGrab>(conn, d.root);

    Impl* impl = impl_.get();
    SessionBus::Log log = [impl](std::string_view line) { impl->events.log(line); };
    DbusMenu::Callbacks menu_callbacks;
    menu_callbacks.items = [impl] { return impl->events.menu(); };
    menu_callbacks.command = [impl](unsigned id) { impl->note(Pending::MenuCommand, id); };
    SniItem::Callbacks item_callbacks;
    item_callbacks.event = [impl](SniItem::Event event) { impl->on_tray_event(event); };
    item_callbacks.log = log;
    impl_->tray = std::make_unique<Tray>(title, log, std::move(menu_callbacks), std::move(item_callbacks));
    if (!impl_->tray->connect(impl_->tray_unavailable)) impl_->tray.reset();
    return true;
}

void ShellWindow::Impl::note(Pending kind, unsigned value) {
    for (PendingEvent& waiting : queue) {
        if (waiting.kind != kind) continue;
        // Only the latest state of the hotkey matters.
        if (kind == Pending::HotkeyState) return void(waiting.value = value);
        if (waiting.value == value) return;  // the same again: once is all it does
    }
    if (queue.size() >= PENDING_MAX) {
        if (!queue_full) log("shell events dropped: " + std::to_string(PENDING_MAX) + " are waiting");
        queue_full = true;
        return;
    }
    queue_full = false;
    queue.push_back({kind, value});
}

void ShellWindow::Impl::host_appeared() {
    const Clock::time_point now = Clock::now();
    if (!host_first) host_first = now;
    host_due = std::min(now + HOST_SETTLE, *host_first + HOST_SETTLE_MAX);
}

bool ShellWindow::Impl::fire_host() {
    if (!host_due || *host_due > Clock::now()) return false;
    host_first.reset();
    host_due.reset();
    note(Pending::TrayHostRestarted);
    return true;
}

void ShellWindow::Impl::on_tray_event(SniItem::Event event) {
    switch (event) {
    case SniItem::Event::Activated: note(Pending::TrayActivated); break;
    case SniItem::Event::MenuRequested: note(Pending::MenuRequested); break;
    case SniItem::Event::HostAppeared: host_appeared(); break;
    }
}

void ShellWindow::Impl::dispatch(const PendingEvent& event) {
    switch (event.kind) {
    case Pending::Hotkey: events.hotkey_pressed(); break;
    case Pending::HotkeyState:
        // Not when a registration since has made it stale.
        if (grab && grab->state() == static_cast<HotkeyState>(event.value)) events.hotkey_state_changed(grab->state());
        break;
    case Pending::TrayActivated: events.tray_activated(); break;
    case Pending::MenuRequested: events.tray_menu_requested(); break;
    case Pending::MenuCommand:
        events.menu_command(event.value);
        // A command may have changed what the menu shows (the autostart tick).
        if (tray && tray->item.registered()) tray->menu.refresh();
        break;
    case Pending::Reload: events.reload_requested(); break;
    case Pending::ShowMe: events.show_me(); break;
    case Pending::TrayHostRestarted: events.tray_host_restarted(); break;
    case Pending::Timer: events.timer(event.value); break;
    }
}

void ShellWindow::Impl::handle_x_event(const xcb_generic_event_t* event) {
    if (grab && grab->is_mapping_change(*event)) {
        // Key codes and modifier bits may mean something else now: the hotkey is grabbed again.
        if (std::optional<HotkeyState> changed = grab->mapping_changed())
            note(Pending::HotkeyState, static_cast<unsigned>(*changed));
        return;
    }
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        if (grab && grab->key_event(*event)) note(Pending::Hotkey);
        break;
    case XCB_CLIENT_MESSAGE: {
        // Another process's named message; a type that is none of the shell's is ignored.
        auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->window != window || message->format != 32 || message->type == XCB_ATOM_NONE) break;
        if (message->type == reload_atom)
            note(Pending::Reload);
        else if (message->type == showme_atom)
            note(Pending::ShowMe);
        break;
    }
    default: break;
    }
}

bool ShellWindow::Impl::fire_timers() {
    bool fired = false;
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].due > now) continue;
        timers[i].due = now + timers[i].period;
        note(Pending::Timer, timers[i].id);
        fired = true;
    }
    return fired;
}

int ShellWindow::Impl::poll_timeout_ms() const {
    std::int64_t wait_ms = -1;
    const Clock::time_point now = Clock::now();
    for (const Timer& timer : timers) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
        if (wait_ms < 0 || left < wait_ms) wait_ms = std::max<std::int64_t>(left, 0);
    }
    if (host_due) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*host_due - now).count();
        if (wait_ms < 0 || left < wait_ms) wait_ms = std::max<std::int64_t>(left, 0);
    }
    if (tray) {
        const std::uint64_t deadline = tray->bus.deadline_usec();
        if (deadline != UINT64_MAX) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            const std::uint64_t now_usec = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
            std::int64_t left = deadline > now_usec ? static_cast<std::int64_t>((deadline - now_usec + 999) / 1000) : 0;
            if (wait_ms < 0 || left < wait_ms) wait_ms = left;
        }
    }
    return static_cast<int>(std::min<std::int64_t>(wait_ms, INT_MAX));
}

void ShellWindow::run() {
    Impl& s = *impl_;
    xcb_connection_t* conn = display().conn.get();
    while (!s.quit) {
        bool busy = false;
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(conn)}) {
            s.handle_x_event(event.get());
            busy = true;
        }
        if (xcb_connection_has_error(conn)) {
            s.log("X connection lost");  // as GetMessageW failing: the loop ends
            break;
        }
        if (s.tray && s.tray->bus.process()) busy = true;
        if (s.fire_timers()) busy = true;
        if (s.fire_host()) busy = true;
        if (s.reap_openers()) busy = true;
        if (!s.queue.empty()) {
            const PendingEvent event = s.queue.front();
            s.queue.pop_front();
            s.dispatch(event);
            busy = true;
        }
        if (busy || s.quit) continue;
        xcb_flush(conn);
        std::vector<pollfd> fds{{xcb_get_file_descriptor(conn), POLLIN, 0}};
        if (s.tray && s.tray->bus.fd() >= 0) fds.push_back({s.tray->bus.fd(), s.tray->bus.events(), 0});
        for (const Impl::Opener& opener : s.openers) fds.push_back({opener.ended.get(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), s.poll_timeout_ms());
    }
}

void ShellWindow::quit() { impl_->quit = true; }

void ShellWindow::destroy() {
    Impl& s = *impl_;
    if (s.window == 0) return;
    s.events.destroyed();
    if (s.grab) s.grab->ungrab();
    xcb_destroy_window(display().conn.get(), s.window);
    xcb_flush(display().conn.get());
    s.window = 0;
}

void ShellWindow::set_timer(unsigned id, unsigned ms) {
    kill_timer(id);
    const std::chrono::milliseconds period(ms);
    impl_->timers.push_back({id, period, Clock::now() + period});
}

void ShellWindow::kill_timer(unsigned id) {
    std::erase_if(impl_->timers, [id](const Impl::Timer& t) { return t.id == id; });
}

HotkeyState ShellWindow::register_hotkey(unsigned mods, unsigned vk) {
    return impl_->grab ? impl_->grab->grab(mods, vk) : HotkeyState::Taken;
}

void ShellWindow::unregister_hotkey() {
    if (impl_->grab) impl_->grab->ungrab();
}

void ShellWindow::tray_init(const std::string& ico_path, std::string& problem) {
    std::vector<IconImage> images;
    if (!ico_path.empty()) {
        std::string data, error;
        if (!read_file(ico_path, data))
            problem = "cannot read " + ico_path;
        else if (!read_ico(data, TRAY_IMAGE_MAX, images, error))
            problem = ico_path + ": " + error;
    }
    impl_->tray_built = true;
    if (impl_->tray) impl_->tray->item.set_images(std::move(images));
}

bool ShellWindow::tray_exists() const { return impl_->tray_built; }

bool ShellWindow::tray_add(const std::string& tip, std::string& failure) {
    std::string error = impl_->tray_unavailable;
    if (impl_->tray && impl_->tray->item.add(tip, error)) return true;
    failure = "tray icon ADD failed: " + error;
    return false;
}

void ShellWindow::tray_set_tip(const std::string& tip) {
    if (impl_->tray) impl_->tray->item.set_tip(tip);
}

void ShellWindow::tray_balloon(const std::string& title, const std::string& text, BalloonKind kind) {
    if (impl_->tray)
        impl_->tray->notifications.balloon(title, text, kind);
    else
        impl_->log("notification not shown: " + impl_->tray_unavailable);
}

void ShellWindow::tray_delete() {
    if (impl_->tray) impl_->tray->item.remove();
}

// The tray host draws the exported menu itself: it is told when the menu differs from what it last read.
void ShellWindow::show_menu(const std::vector<MenuItem>& items) {
    if (impl_->tray && impl_->tray->item.registered()) impl_->tray->menu.update(items);
}

// A notification that stays until the user dismisses it; the shell goes on meanwhile.
void ShellWindow::message_box(const std::string& title, const std::string& text) {
    if (impl_->tray)
        impl_->tray->notifications.standing(title, text);
    else
        impl_->log("notification not shown: " + impl_->tray_unavailable);
}

namespace {

// The first xdg-open on PATH, by its absolute path; empty when there is none.
std::string find_opener() {
    const std::string dirs = environment("PATH");
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = join_path(dirs.substr(start, end - start), "xdg-open");
        if (end > start && candidate[0] == '/' && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

void ShellWindow::open_folder(const std::string& folder, std::function<void(const std::string&)> failed) {
    // The file manager is whatever xdg-open picks; it gets the folder as an absolute path, so that no
    // folder name can read as one of its options. It runs as a child of the shell, in a session of its
    // own, so that its exit status tells whether it found something to show the folder with.
    const std::string opener = find_opener();
    if (opener.empty()) return failed("xdg-open is not installed (Debian package xdg-utils)");
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return failed("cannot resolve " + folder + ": " + errno_text(errno));
    std::string absolute = resolved;
    ::free(resolved);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string arg0 = opener;
    char* argv[] = {arg0.data(), absolute.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, opener.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return failed("cannot start " + opener + ": " + errno_text(rc));
    // Our own child: its id stays its own until it is reaped here, so the pidfd names it for certain.
    // Without one (an old kernel) it is still reaped, whenever the loop wakes.
    impl_->openers.push_back({pid, UniqueFd(open_pidfd(pid)), std::move(failed)});
}

bool ShellWindow::Impl::reap_openers() {
    bool any = false;
    for (auto it = openers.begin(); it != openers.end();) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(it->pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
            ++it;
            continue;
        }
        auto failed = std::move(it->failed);
        it = openers.erase(it);
        any = true;
        if (info.si_code == CLD_EXITED && info.si_status != 0)
            failed("xdg-open ended with status " + std::to_string(info.si_status));
        else if (info.si_code != CLD_EXITED)
            failed("xdg-open ended by signal " + std::to_string(info.si_status));
    }
    return any;
}

}  // namespace lumicrop::platform
