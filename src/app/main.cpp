// Entry point: the arguments choose what this process is. Nothing of the GUI toolkit is touched here;
// the toolkit modes run in the GUI module, loaded only when one of them starts.
#include <string>
#include <vector>

#include "app/gui_loader.h"
#include "core/identity.h"
#include "core/run_mode.h"
#include "modes/cli.h"
#include "platform/clipboard.h"
#include "platform/system.h"
#include "shell/run_shell.h"

namespace lumicrop {
namespace {

std::string help_text() {
    const std::string lines[] = {
        std::string(APP_TITLE) + " " + APP_VERSION + " by " + APP_AUTHOR,
        "usage:",
        "  lumicrop                 resident shell: tray icon and the capture hotkey (config.json)",
        "  lumicrop --capture       one capture: frozen desktop, selection, marks, copy or save",
        "  lumicrop --settings      settings window: hotkey, save folder, file-name pattern, autostart",
        "  lumicrop " + std::string(cli_forms()),
        "                           the primary monitor, or a rectangle of it in physical pixels, as a PNG",
        "                           (without -o: Desktop in the home folder); answers CLI_OK or CLI_ERR",
        "  lumicrop --bench         start-up benchmark",
        "  lumicrop --help, -h      this text",
        "  lumicrop --version       the version",
    };
    std::string text;
    for (const std::string& line : lines) text += line + platform::LINE_END;
    return text;
}

// Words are the modes' business (the command-line capture reads its own); a flag nobody knows is said,
// since it was probably meant as something.
void warn_unknown_flags(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].size() > 1 && args[i][0] == '-' && !is_run_mode_flag(args[i]))
            platform::write_stderr("lumicrop: unknown option '" + args[i] +
                                   "' ignored; lumicrop --help lists the modes\n");
}

}  // namespace
}  // namespace lumicrop

int main() {
    using namespace lumicrop;
    std::vector<std::string> args = platform::command_line();
    // The internal clipboard owner is started by a capture process only, and never by hand.
    if (args.size() == 2 && args[1] == platform::CLIPBOARD_OWNER_FLAG) return platform::run_clipboard_owner();
    const RunMode mode = choose_run_mode(args);
    const bool answers_here = mode == RunMode::Help || mode == RunMode::Version;
    if (answers_here) platform::connect_standard_output();
    if (mode != RunMode::Cli) warn_unknown_flags(args);
    switch (mode) {
    case RunMode::Help:
    case RunMode::Version:
        platform::write_stdout(mode == RunMode::Help ? help_text()
                                                     : std::string(APP_TITLE) + " " + APP_VERSION + platform::LINE_END);
        return 0;
    case RunMode::Cli: return run_cli();
    case RunMode::Shell: return run_shell();
    case RunMode::Bench:
    case RunMode::Capture:
    case RunMode::Settings: return run_gui_mode(mode);
    }
    return 1;  // not reached: every mode is handled above
}
