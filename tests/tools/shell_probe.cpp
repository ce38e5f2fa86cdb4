// A stand-in for the other processes around the shell, for its end-to-end tests:
//   shell_probe post CLASS MESSAGE [WPARAM]   posts MESSAGE (a name to register, or on Windows a number,
//                                            such as WM_COMMAND with WPARAM) to the window of that
//                                            class; prints "posted", "not posted" or "no window". X11
//                                            has named messages only: a number is never posted there.
//   shell_probe flood CLASS MESSAGE COUNT     posts the named MESSAGE COUNT times in one go, prints
//                                            "posted N"
//   shell_probe hold-mutex                    holds the shell's mutex without a shell window, prints "ready"
//   shell_probe hold-hotkey                   registers the default hotkey, prints "held" or "refused"
// The holders then live for a minute.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/hotkey.h"
#include "core/identity.h"
#include "platform/named_mutex.h"
#include "platform/shell_window.h"
#include "platform/system.h"
#include "quiet_shell_events.h"
#include "shell_window.h"

int main() {
    using namespace lumicrop;
    auto args = platform::command_line();
    const std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "post" && args.size() >= 4) {
        const platform::WindowLookup found = platform::find_window(args[2]);
        const platform::WindowHandle* window =
            found.outcome == platform::WindowLookup::Outcome::Found ? &found.window : nullptr;
        if (!window) {
            platform::write_stdout("no window\n");
            return 1;
        }
        const std::string& name = args[3];
        const bool numbered = name.find_first_not_of("0123456789") == std::string::npos;
        const bool posted = numbered ? test::post_numbered_message(*window, static_cast<unsigned>(std::stoul(name)),
                                                                   args.size() > 4 ? std::stoul(args[4]) : 0)
                                     : platform::post_message(*window, platform::register_message(name));
        if (!posted) {
            platform::write_stdout("not posted\n");
            return 1;
        }
        platform::write_stdout("posted\n");
        return 0;
    }
    if (mode == "flood" && args.size() >= 5) {
        const platform::WindowLookup found = platform::find_window(args[2]);
        if (found.outcome != platform::WindowLookup::Outcome::Found) return 1;
        const unsigned long count = std::stoul(args[4]);
        const unsigned long posted = test::flood_named_message(found.window, args[3].c_str(), count);
        platform::write_stdout("posted " + std::to_string(posted) + "\n");
        return posted == count ? 0 : 1;
    }
    platform::NamedMutex mutex;
    QuietShellEvents events;  // the hotkey holder hears nothing
    platform::ShellWindow window(events, {"LumicropHotkeyProbe", "probe", "", ""});
    if (mode == "hold-mutex") {
        std::string error;
        if (mutex.create(MUTEX_SHELL, error) != platform::NamedMutex::Result::Created) return 2;
        platform::write_stdout("ready\n");
    } else if (mode == "hold-hotkey") {
        std::string failure;
        std::optional<HotkeyCode> code = hotkey_to_win32(DEFAULT_HOTKEY);
        if (!window.create(failure)) return 2;
        platform::write_stdout(
            window.register_hotkey(code->mods, code->vk) == platform::HotkeyState::Registered ? "held\n" : "refused\n");
    } else {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
