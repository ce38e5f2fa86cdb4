// A stand-in for the other processes around the shell, for its end-to-end tests:
//   shell_probe post CLASS MESSAGE [WPARAM]   posts MESSAGE (a number, or a name to register) to the
//                                            window of that class; prints "posted" or "no window"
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

int main() {
    using namespace lumicrop;
    auto args = platform::command_line();
    const std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "post" && args.size() >= 4) {
        std::optional<platform::WindowHandle> window = platform::find_window(args[2]);
        if (!window) {
            platform::write_stdout("no window\n");
            return 1;
        }
        const std::string& name = args[3];
        unsigned msg = name.find_first_not_of("0123456789") == std::string::npos
                           ? static_cast<unsigned>(std::stoul(name))
                           : platform::register_message(name);
        std::uintptr_t wparam = args.size() > 4 ? std::stoul(args[4]) : 0;
        if (!platform::post_message(*window, msg, wparam, 0)) {
            platform::write_stdout("not posted\n");
            return 1;
        }
        platform::write_stdout("posted\n");
        return 0;
    }
    platform::NamedMutex mutex;
    platform::ShellWindow window({});
    if (mode == "hold-mutex") {
        std::string error;
        if (mutex.create(MUTEX_SHELL, error) != platform::NamedMutex::Result::Created) return 2;
        platform::write_stdout("ready\n");
    } else if (mode == "hold-hotkey") {
        std::string failure;
        std::optional<HotkeyCode> code = hotkey_to_win32(DEFAULT_HOTKEY);
        if (!window.create("LumicropHotkeyProbe", "probe", failure)) return 2;
        platform::write_stdout(window.register_hotkey(1, code->mods, code->vk) ? "held\n" : "refused\n");
    } else {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
