// The kill test's saver: writes the two records in turn through save_config, as fast as it can, until it
// is killed (or, as a guard against being left behind by a test that died, for a minute).
//   config_saver NAME
// It holds the named mutex NAME for its whole life, so that the test knows when it has gone. After its first
// save it writes its process id into the file NAME (whole, through a replacing file) in the folder that
// LUMICROP_FAULT_DIR names. (A detached child gets one argument, taken as it is: a folder path, which may
// hold blanks, travels in the environment.)
#include <chrono>
#include <string>

#include "core/config.h"
#include "core/replacing_file.h"
#include "platform/named_mutex.h"
#include "platform/system.h"
#include "records.h"

int main() {
    using namespace lumicrop;
    auto args = platform::command_line();
    const std::string signals = platform::environment("LUMICROP_FAULT_DIR");
    if (args.size() != 2 || signals.empty()) return 2;
    std::string error;
    platform::NamedMutex alive;
    if (alive.create(args[1], error) != platform::NamedMutex::Result::Created) return 3;
    const Config records[2] = {test::large_record(), test::small_record()};
    if (!save_config(records[0])) return 4;

    const std::string pid = std::to_string(platform::current_pid());
    if (!write_whole_file(platform::join_path(signals, args[1]), pid, error)) return 5;

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (unsigned n = 1; std::chrono::steady_clock::now() < give_up; ++n)
        if (!save_config(records[n % 2])) return 6;
    return 0;
}
