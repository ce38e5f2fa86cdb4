// Start-up, single instance and the shell's events; the platform layer supplies the window, tray and
// hotkey and calls the events, the behaviour is all here.
#include "shell/run_shell.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/autostart.h"
#include "core/config.h"
#include "core/hotkey.h"
#include "core/identity.h"
#include "core/launch.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/stale_instances.h"
#include "platform/named_mutex.h"
#include "platform/shell_window.h"
#include "platform/system.h"
#include "shell/shell_texts.h"

namespace lumicrop {

namespace {

using platform::BalloonKind;

constexpr unsigned READY_TIMER_ID = 1;
constexpr unsigned READY_TIMER_MS = 1200;
constexpr int TAKEOVER_ATTEMPTS = 30;
constexpr auto TAKEOVER_PAUSE = std::chrono::milliseconds(100);

// The shell's state, one per process.
struct ShellState {
    std::unique_ptr<platform::ShellWindow> hwnd;
    bool hotkey_ok = false;
    platform::HotkeyState hotkey_state = platform::HotkeyState::Taken;  // while a hotkey is wanted
    platform::NamedMutex mutex;                                         // held until the process ends
};

// The shell's behaviour: what it does with each event of its window.
struct Shell final : platform::ShellEvents {
    ShellState state;
    Config cfg;

    void load();
    void tray_add();
    void balloon(const std::string& title, const std::string& text, BalloonKind kind);
    void apply_hotkey();
    void show_hotkey_state(platform::HotkeyState held, bool by_itself);
    void on_menu();
    void on_command(unsigned cmd);
    void open_folder();
    void switch_autostart();

    void hotkey_pressed() override;
    void hotkey_state_changed(platform::HotkeyState held) override;
    void tray_activated() override;
    void tray_menu_requested() override;
    void menu_command(unsigned id) override;
    void reload_requested() override;
    void show_me() override;
    void tray_host_restarted() override;
    void timer(unsigned id) override;
    void destroyed() override;
    std::vector<platform::MenuItem> menu() override;
    void log(std::string_view line) override;
};

void Shell::load() {
    LoadedConfig loaded = read_config();
    if (!loaded.readable) log(loaded.problem + "; using the defaults and leaving the file as it is");
    cfg = std::move(loaded.cfg);
}

void Shell::tray_add() {
    platform::ShellWindow& window = *state.hwnd;
    if (!window.tray_exists()) return;
    window.tray_delete();
    std::string failure;
    if (!window.tray_add(cut_utf16(tooltip_text(config_hotkey(cfg)), TIP_UNITS), failure)) {
        log(failure);
        // Started from a terminal, the user sees no icon and no balloon: the terminal says why.
        platform::write_stderr("lumicrop: no tray icon (" + failure + "); the hotkey still works\n");
    }
}

void Shell::balloon(const std::string& title, const std::string& text, BalloonKind kind) {
    if (!state.hwnd->tray_exists()) return;
    state.hwnd->tray_balloon(cut_utf16(title, BALLOON_TITLE_UNITS), cut_utf16(text, BALLOON_TEXT_UNITS), kind);
}

void Shell::apply_hotkey() {
    const std::string text = config_hotkey(cfg);
    platform::ShellWindow& window = *state.hwnd;
    window.unregister_hotkey();
    // A bare letter or digit would be taken from every program's typing: refused like a text that
    // does not parse.
    std::optional<HotkeyCode> code = usable_hotkey(text);
    if (!code) {
        const bool parses = hotkey_to_win32(text).has_value();
        log("hotkey not registered: " + text + (parses ? " needs Ctrl, Alt or Win" : " does not parse"));
        if (window.tray_exists()) window.tray_set_tip(cut_utf16(tooltip_unusable_text(), TIP_UNITS));
        balloon(APP_TITLE, hotkey_unparsable_text(text), BalloonKind::Warning);
        state.hotkey_ok = false;
        return;
    }
    show_hotkey_state(window.register_hotkey(code->mods, code->vk), false);
}

// The log, the tooltip and, for a hotkey that does not work, a balloon; `by_itself`: the state changed
// without the shell asking (a keyboard layout switch), rather than by registering.
void Shell::show_hotkey_state(platform::HotkeyState held, bool by_itself) {
    using platform::HotkeyState;
    const std::string text = config_hotkey(cfg);
    state.hotkey_state = held;
    state.hotkey_ok = held == HotkeyState::Registered;
    std::string tip;
    const std::string failed = (by_itself ? "hotkey lost: " : "hotkey register FAILED: ") + text;
    switch (held) {
    case HotkeyState::Registered:
        log((by_itself ? "hotkey registered again: " : "hotkey registered: ") + text);
        tip = tooltip_text(text);
        break;
    case HotkeyState::Taken:
        log(by_itself ? failed + " (held by another program)" : failed);
        tip = tooltip_taken_text();
        balloon(APP_TITLE, hotkey_taken_text(text), BalloonKind::Warning);
        break;
    case HotkeyState::NoSuchKey:
        log(failed + " (no key for it in the current keyboard layout)");
        tip = tooltip_no_key_text();
        balloon(APP_TITLE, hotkey_no_key_text(text), BalloonKind::Warning);
        break;
    }
    if (state.hwnd->tray_exists()) state.hwnd->tray_set_tip(cut_utf16(tip, TIP_UNITS));
}

void Shell::on_menu() {
    // Built afresh each time, so the tick shows the autostart state of this moment. The choice comes
    // back as a menu command, once the menu is gone.
    state.hwnd->show_menu(menu_items(get_autostart()));
}

void Shell::open_folder() {
    const std::string folder = config_save_dir(cfg);
    // Said in the log and in a balloon: otherwise the click would seem to do nothing.
    auto failed = [this, folder](const std::string& reason) {
        log("open folder failed: " + reason);
        balloon(APP_TITLE, open_folder_failed_text(folder), BalloonKind::Warning);
    };
    std::string error;
    if (!platform::make_dirs(folder, error)) return failed(error);
    state.hwnd->open_folder(folder, failed);
}

void Shell::switch_autostart() {
    // The file as it is now, not the shell's copy: whatever was written into it since the shell read it
    // (by hand, by the settings window) stays, and only `autostart` changes. A file that cannot be read
    // would be lost by writing it, so nothing changes then, not the entry either: the two stay in step.
    LoadedConfig file = read_config();
    if (!file.readable) {
        log("autostart not switched: " + file.problem);
        balloon(APP_TITLE, autostart_config_unreadable_text(config_path()), BalloonKind::Warning);
        return;
    }
    // The system's entry decides the current state, not the configuration. The entry is what takes
    // effect, so it goes first and the file records it only once it stands.
    const bool on = !get_autostart();
    if (!set_autostart(on)) return;
    file.cfg["autostart"] = on;
    save_config(file.cfg);
    // Only this value changes in the shell: a hotkey edited into the file takes effect when the shell
    // is told to reload, not on this click.
    cfg["autostart"] = on;
    balloon(APP_TITLE, autostart_switched_text(on), BalloonKind::Information);
}

void Shell::on_command(unsigned cmd) {
    switch (cmd) {
    case ID_SHOT: spawn("--capture"); break;
    case ID_SETTINGS: spawn("--settings"); break;
    case ID_FOLDER: open_folder(); break;
    case ID_AUTOSTART: switch_autostart(); break;
    case ID_ABOUT: state.hwnd->message_box(about_title(), about_text()); break;
    case ID_EXIT: state.hwnd->destroy(); break;
    default: break;
    }
}

void Shell::hotkey_pressed() { spawn("--capture"); }

void Shell::hotkey_state_changed(platform::HotkeyState held) {
    if (held != state.hotkey_state) show_hotkey_state(held, true);
}

void Shell::tray_activated() { spawn("--capture"); }

void Shell::tray_menu_requested() { on_menu(); }

void Shell::menu_command(unsigned id) { on_command(id); }

void Shell::show_me() {
    tray_add();
    balloon(APP_TITLE, showme_text(config_hotkey(cfg)), BalloonKind::Information);
    log("showme: notified user");
}

void Shell::timer(unsigned id) {
    if (id != READY_TIMER_ID) return;
    state.hwnd->kill_timer(READY_TIMER_ID);
    balloon(APP_TITLE, ready_text(config_hotkey(cfg)), BalloonKind::Information);
}

void Shell::tray_host_restarted() {
    tray_add();
    apply_hotkey();
    log("taskbar recreated: tray icon re-added");
}

void Shell::reload_requested() {
    load();  // as a whole: entries gone from the file take their defaults
    apply_hotkey();
    log("config reloaded");
}

void Shell::destroyed() {
    platform::ShellWindow& window = *state.hwnd;
    if (window.tray_exists()) window.tray_delete();
    window.quit();
}

std::vector<platform::MenuItem> Shell::menu() { return menu_items(get_autostart()); }

void Shell::log(std::string_view line) { lumicrop::log(line); }

// Takes the shell's mutex, or hands over to the running shell, or recovers it from a stale holder.
// False when this process must end. The mutex and the window are this session's; when the windows cannot
// be looked at, the holder may be a live shell, so nothing is ended.
bool take_single_instance(platform::NamedMutex& mutex) {
    std::string error;
    if (mutex.create(MUTEX_SHELL, error) != platform::NamedMutex::Result::AlreadyExists) return true;
    const platform::WindowLookup running = platform::find_window(SHELL_CLASS_NAME);
    if (running.outcome == platform::WindowLookup::Outcome::CannotLook) {
        log("cannot look for a running shell (" + running.error + "); exit");
        return false;
    }
    if (running.outcome == platform::WindowLookup::Outcome::Found) {
        platform::post_message(running.window, platform::register_message(SHOWME_MSG_NAME));
        log("shell already running; asked existing instance to show");
        platform::connect_standard_output();
        platform::write_stderr(std::string("lumicrop: ") + APP_TITLE +
                               " is already running; it was asked to show itself\n");
        return false;
    }
    const std::optional<std::set<std::uint32_t>> shells = find_shell_pids(error);
    if (!shells) {
        log("cannot look for a running shell (" + error + "); exit");
        return false;
    }
    const int killed = kill_stale_instances(*shells);
    log("stale shell (mutex held, no window); killed " + std::to_string(killed) + " leftover");
    if (killed == 0) {
        log("cannot recover stale mutex; exit");
        return false;
    }
    for (int attempt = 0; attempt < TAKEOVER_ATTEMPTS; ++attempt) {
        if (mutex.create(MUTEX_SHELL, error) != platform::NamedMutex::Result::AlreadyExists) return true;
        std::this_thread::sleep_for(TAKEOVER_PAUSE);
    }
    log("stale mutex still held after cleanup; exit");
    return false;
}

}  // namespace

int run_shell() {
    Shell shell;
    if (!take_single_instance(shell.state.mutex)) return 0;

    // The messages are registered first, before the configuration is read.
    shell.state.hwnd = std::make_unique<platform::ShellWindow>(
        shell, platform::ShellNames{SHELL_CLASS_NAME, APP_TITLE, RELOAD_MSG_NAME, SHOWME_MSG_NAME});
    shell.load();

    platform::ShellWindow& window = *shell.state.hwnd;
    std::string failure;
    if (!window.create(failure)) {
        log(failure);
        return 0;
    }

    std::string problem;
    window.tray_init(resource_path("icon.ico"), problem);
    if (!problem.empty()) log("tray image: " + problem + "; using the system's application icon");
    shell.tray_add();
    shell.apply_hotkey();
    window.set_timer(READY_TIMER_ID, READY_TIMER_MS);
    log("shell started");

    window.run();
    log("shell exited");
    platform::exit_now(0);
}

}  // namespace lumicrop
