// A stand-in process for the stale-instance tests. Copies of it play the processes that recovery must
// end or spare:
//   stale_probe sleep          lives for a minute
//   stale_probe shell-window   owns a top-level window of the shell's class, then lives for a minute
//   stale_probe kill           ends the other copies as a capture does at its first collision and
//                              prints how many it ended ("cannot look: WHY" when the shells cannot
//                              be told)
//   stale_probe spawn          prints "ready", and once a line arrives on standard input starts itself in
//                              the mode "sleep" as the shell starts a capture, and prints "spawned"
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <iostream>
#include <string>
#include <thread>

#include "core/identity.h"
#include "core/launch.h"
#include "core/stale_instances.h"
#include "platform/system.h"
#include "shell_window.h"

int main() {
    using namespace lumicrop;
    auto args = platform::command_line();
    std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "kill") {
        std::string error;
        const std::optional<std::set<std::uint32_t>> shells = find_shell_pids(error);
        if (!shells) {
            platform::write_stdout("cannot look: " + error + "\n");
            return 1;
        }
        platform::write_stdout("killed " + std::to_string(kill_stale_instances(*shells)) + "\n");
        return 0;
    }
    if (mode == "spawn") {
        platform::write_stdout("ready\n");
        std::string line;
        std::getline(std::cin, line);
        spawn("sleep");
        platform::write_stdout("spawned\n");
        return 0;
    }
    if (mode == "shell-window" && !test::open_shell_window(SHELL_CLASS_NAME)) return 2;
    if (mode != "sleep" && mode != "shell-window") return 2;
    platform::write_stdout("ready\n");
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
