// Entry point: the arguments choose what this process is.
#include "app/gui_modes.h"
#include "app/run_mode.h"
#include "modes/cli.h"
#include "platform/system.h"

int main() {
    using namespace lumicrop;
    RunMode mode = choose_run_mode(platform::command_line());
    if (mode == RunMode::Cli) run_cli();
    return run_unbuilt_mode(mode);
}
