// The log test's writer: once the file "go" exists in the folder that LUMICROP_FAULT_DIR names, two
// threads each append LOG_LINES lines through log(), then the process logs that it is done.
//   log_writer go
// Line n of thread t of process p is "writer p thread t line n " and a padding whose length and letter
// follow from p, t and n, so that a line cut, joined with another or overwritten shows.
#include <chrono>
#include <string>
#include <thread>

#include "core/log.h"
#include "log_lines.h"
#include "platform/system.h"

int main() {
    using namespace lumicrop;
    auto args = platform::command_line();
    const std::string signals = platform::environment("LUMICROP_FAULT_DIR");
    if (args.size() != 2 || signals.empty()) return 2;
    // Wait for the go, so that every writer starts at once; give up after two minutes.
    const std::string go = platform::join_path(signals, args[1]);
    for (int i = 0; !platform::path_exists(go); ++i) {
        if (i == 120'000) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint32_t pid = platform::current_pid();
    std::thread threads[test::LOG_THREADS];
    for (int t = 0; t < test::LOG_THREADS; ++t)
        threads[t] = std::thread([pid, t] {
            for (int n = 0; n < test::LOG_LINES; ++n) log(test::writer_line(pid, t, n));
        });
    for (auto& thread : threads) thread.join();
    log(test::writer_done(pid));
    return 0;
}
