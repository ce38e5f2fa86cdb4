// The shell window on X11: an unmapped top-level window found by its WM_CLASS, registered messages as
// atoms carried by ClientMessage events, and one poll() over the X connection, the session bus and the
// timers that dispatches everything to the window procedure with the Win32 message numbers.
#include "platform/shell_window.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <deque>

#include "platform/system.h"
#include "platform/x11/ico_file.h"
#include "platform/x11/key_grab.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/sni_tray.h"
#include "platform/x11/top_windows.h"
#include "platform/x11/xcb_support.h"

extern char** environ;

namespace lumicrop::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A registered message is its atom above every fixed message number, so the two can never meet.
constexpr unsigned REGISTERED_BASE = 0x10000;
// The ClientMessage type that carries a fixed-number message: number, wparam, lparam.
constexpr char POSTED_MESSAGE_ATOM[] = "_LUMICROP_WINDOW_MESSAGE";
// The tray image: larger images only cost memory, as hosts draw at panel size.
constexpr int TRAY_IMAGE_MAX = 128;

struct Display {
    XcbConnection conn;
    xcb_window_t root = 0;
    xcb_atom_t posted_atom = XCB_ATOM_NONE;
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
                const char* const names[] = {POSTED_MESSAGE_ATOM};
                made.posted_atom = intern_atoms(made.conn.get(), names)[0];
            }
        }
        return made;
    }();
    return d;
}

struct Message {
    unsigned msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

}  // namespace

struct ShellWindow::Impl {
    ShellCallbacks cb;
    xcb_window_t window = 0;
    std::deque<Message> queue;
    struct Timer {
        unsigned id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    std::vector<Timer> timers;
    bool quit = false;
    std::unique_ptr<KeyGrab> grab;
    unsigned hotkey_id = 0;
    std::unique_ptr<SniTray> tray;
    std::string tray_unavailable;  // why there is no session bus, when there is none
    bool tray_built = false;
    std::vector<IconImage> images;
    unsigned taskbar_created = 0;
    // Folder openers still running: their outcome is read when they end.
    struct Opener {
        pid_t pid;
        UniqueFd ended;  // a pidfd: readable once the opener has ended
        std::function<void(const std::string&)> failed;
    };
    std::vector<Opener> openers;

    void log(const std::string& line) {
        if (cb.log) cb.log(line);
    }
    void handle_x_event(const xcb_generic_event_t* event);
    // Reaps the openers that have ended and reports those that failed; true when one ended.
    bool reap_openers();
    bool fire_timers();
    int poll_timeout_ms() const;
};

namespace {

ShellWindow::Impl* the_window = nullptr;  // the process's shell window: posts to it go straight in

}  // namespace

unsigned register_message(const std::string& name) {
    Display& d = display();
    if (!d.conn) return 0;
    const char* const names[] = {name.c_str()};
    xcb_atom_t atom = intern_atoms(d.conn.get(), names)[0];
    return atom == XCB_ATOM_NONE ? 0 : REGISTERED_BASE + atom;
}

std::optional<WindowHandle> find_window(const std::string& class_name) {
    Display& d = display();
    std::vector<xcb_window_t> windows;
    if (!d.conn || !top_level_windows_of_class(d.conn.get(), d.root, class_name, windows) || windows.empty())
        return std::nullopt;
    return windows.front();
}

bool post_message(WindowHandle window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    if (the_window && the_window->window != 0 && window == the_window->window) {
        the_window->queue.push_back({msg, wparam, lparam});
        return true;
    }
    Display& d = display();
    if (!d.conn || msg == 0) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    if (msg >= REGISTERED_BASE) {
        event.type = msg - REGISTERED_BASE;
    } else {
        event.type = d.posted_atom;
        event.data.data32[0] = msg;
        event.data.data32[1] = static_cast<std::uint32_t>(wparam);
        event.data.data32[2] = static_cast<std::uint32_t>(lparam);
    }
    // Event mask 0: the event goes to the client that made the window.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        d.conn.get(), xcb_send_event_checked(d.conn.get(), 0, event.window, 0, reinterpret_cast<const char*>(&event))));
    return !error;
}

bool broadcast_message(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    Display& d = display();
    if (!d.conn || msg < REGISTERED_BASE) return false;  // only registered messages go to other programs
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
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.type = msg - REGISTERED_BASE;
    event.data.data32[0] = static_cast<std::uint32_t>(wparam);
    event.data.data32[1] = static_cast<std::uint32_t>(lparam);
    // Unchecked: a window that went away meanwhile is no failure of the broadcast, and other programs
    // ignore a message type they do not know.
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(d.conn.get(), pids[i], nullptr));
        if (pid && xcb_get_property_value_length(pid.get()) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())) ==
                static_cast<std::uint32_t>(::getpid()))
            continue;
        event.window = children[i];
        xcb_send_event(d.conn.get(), 0, children[i], 0, reinterpret_cast<const char*>(&event));
    }
    return xcb_flush(d.conn.get()) > 0;
}

ShellWindow::ShellWindow(ShellCallbacks callbacks) : impl_(std::make_unique<Impl>()) {
    impl_->cb = std::move(callbacks);
    the_window = impl_.get();
}

ShellWindow::~ShellWindow() {
    if (the_window == impl_.get()) the_window = nullptr;
}

bool ShellWindow::create(const std::string& class_name, const std::string& title, std::string& failure) {
    Display& d = display();
    if (!d.conn) {
        failure = "create shell window failed: cannot open the X display";
        return false;
    }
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

    impl_->taskbar_created = register_message("TaskbarCreated");
    SniCallbacks tray_callbacks;
    Impl* impl = impl_.get();
    tray_callbacks.post = [impl](unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
        // A restarted panel announces itself twice (its watcher's name, then its host): one re-add will do.
        if (msg == impl->taskbar_created)
            for (const Message& waiting : impl->queue)
                if (waiting.msg == msg) return;
        impl->queue.push_back({msg, wparam, lparam});
    };
    tray_callbacks.menu = impl_->cb.menu;
    tray_callbacks.log = impl_->cb.log;
    impl_->tray = std::make_unique<SniTray>(std::move(tray_callbacks), impl_->taskbar_created, title);
    if (!impl_->tray->connect(impl_->tray_unavailable)) impl_->tray.reset();
    return true;
}

WindowHandle ShellWindow::handle() const { return impl_->window; }

void ShellWindow::Impl::handle_x_event(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
        if (grab && grab->matches(*reinterpret_cast<const xcb_key_press_event_t*>(event)))
            queue.push_back({wm::HOTKEY, hotkey_id, 0});
        break;
    case XCB_MAPPING_NOTIFY:
        // Key codes and modifier bits may mean something else now: grab the hotkey again.
        if (grab && !grab->mapping_changed()) log("hotkey lost after a keyboard mapping change");
        break;
    case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->window != window || message->format != 32) break;
        if (message->type == display().posted_atom)
            queue.push_back(
                {message->data.data32[0], message->data.data32[1], static_cast<std::int32_t>(message->data.data32[2])});
        else
            queue.push_back({REGISTERED_BASE + message->type, 0, 0});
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
        queue.push_back({wm::TIMER, timers[i].id, 0});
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
    if (tray) {
        const std::uint64_t deadline = tray->deadline_usec();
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
        if (s.tray && s.tray->process()) busy = true;
        if (s.fire_timers()) busy = true;
        if (s.reap_openers()) busy = true;
        if (!s.queue.empty()) {
            Message m = s.queue.front();
            s.queue.pop_front();
            if (s.cb.wndproc) s.cb.wndproc(m.msg, m.wparam, m.lparam);
            // A command may have changed what the menu shows (the autostart tick).
            if (m.msg == wm::COMMAND && s.tray) s.tray->refresh_menu();
            busy = true;
        }
        if (busy || s.quit) continue;
        xcb_flush(conn);
        std::vector<pollfd> fds{{xcb_get_file_descriptor(conn), POLLIN, 0}};
        if (s.tray) fds.push_back({s.tray->fd(), s.tray->events(), 0});
        for (const Impl::Opener& opener : s.openers) fds.push_back({opener.ended.get(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), s.poll_timeout_ms());
    }
}

void ShellWindow::post_quit() { impl_->quit = true; }

void ShellWindow::destroy() {
    Impl& s = *impl_;
    if (s.window == 0) return;
    if (s.cb.wndproc) s.cb.wndproc(wm::DESTROY, 0, 0);
    if (s.grab) s.grab->ungrab();
    xcb_destroy_window(display().conn.get(), s.window);
    xcb_flush(display().conn.get());
    s.window = 0;
}

std::intptr_t ShellWindow::default_proc(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

void ShellWindow::set_timer(unsigned id, unsigned ms) {
    kill_timer(id);
    const std::chrono::milliseconds period(ms);
    impl_->timers.push_back({id, period, Clock::now() + period});
}

void ShellWindow::kill_timer(unsigned id) {
    std::erase_if(impl_->timers, [id](const Impl::Timer& t) { return t.id == id; });
}

bool ShellWindow::register_hotkey(unsigned id, unsigned mods, unsigned vk) {
    if (!impl_->grab) return false;
    impl_->hotkey_id = id;
    return impl_->grab->grab(mods, vk);
}

void ShellWindow::unregister_hotkey(unsigned) {
    if (impl_->grab) impl_->grab->ungrab();
}

void ShellWindow::load_tray_image(const std::string& ico_path, std::string& problem) {
    impl_->images.clear();
    if (ico_path.empty()) return;
    std::string data, error;
    if (!read_file(ico_path, data))
        problem = "cannot read " + ico_path;
    else if (!read_ico(data, TRAY_IMAGE_MAX, impl_->images, error))
        problem = ico_path + ": " + error;
}

void ShellWindow::tray_init(unsigned uid, unsigned callback_msg) {
    impl_->tray_built = true;
    if (impl_->tray) impl_->tray->set_icon(uid, callback_msg, impl_->images);
}

bool ShellWindow::tray_exists() const { return impl_->tray_built; }

bool ShellWindow::tray_add(const std::string& tip, std::string& failure) {
    std::string error = impl_->tray_unavailable;
    if (impl_->tray && impl_->tray->add(tip, error)) return true;
    failure = "tray icon ADD failed: " + error;
    return false;
}

void ShellWindow::tray_set_tip(const std::string& tip) {
    if (impl_->tray) impl_->tray->set_tip(tip);
}

void ShellWindow::tray_balloon(const std::string& title, const std::string& text) {
    if (impl_->tray)
        impl_->tray->notify(title, text, false);
    else
        impl_->log("notification not shown: " + impl_->tray_unavailable);
}

void ShellWindow::tray_delete() {
    if (impl_->tray) impl_->tray->remove();
}

// The tray host draws the exported menu itself and reports the choice as a command.
unsigned ShellWindow::popup_menu(const std::vector<MenuItem>&) { return 0; }

// A notification that stays until the user dismisses it; the shell goes on meanwhile.
void ShellWindow::message_box(const std::string& title, const std::string& text) {
    if (impl_->tray)
        impl_->tray->notify(title, text, true);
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
