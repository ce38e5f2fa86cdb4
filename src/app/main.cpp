// Entry point: the arguments choose what this process is. Nothing of the GUI toolkit is touched here;
// the toolkit modes run in the GUI module, loaded only when one of them starts.
#include "app/gui_loader.h"
#include "core/run_mode.h"
#include "modes/cli.h"
#include "platform/clipboard.h"
#include "platform/system.h"
#include "shell/run_shell.h"

int main() {
    using namespace lumicrop;
    std::vector<std::string> args = platform::command_line();
    // The internal clipboard owner is started by a capture process only, and never by hand.
    if (args.size() == 2 && args[1] == platform::CLIPBOARD_OWNER_FLAG) return platform::run_clipboard_owner();
    const RunMode mode = choose_run_mode(args);
    switch (mode) {
    case RunMode::Cli: return run_cli();
    case RunMode::Shell: return run_shell();
    case RunMode::Bench:
    case RunMode::Capture:
    case RunMode::Settings: return run_gui_mode(mode);
    }
    return 1;  // not reached: every mode is handled above
}
