/*
 * Builds one message and sends it to both the log and standard error, then returns a fixed
 * non-zero status.
 */
#include "app/gui_modes.h"

#include <string>

#include "app/log.h"
#include "platform/system.h"

namespace lumicrop {

int run_unbuilt_mode(RunMode mode) {
    // The shell's flag is empty, so it is described in words.
    std::string what = mode == RunMode::Shell ? std::string("the tray shell (started without arguments)")
                                              : std::string("mode ") + run_mode_flag(mode);
    std::string msg = what + " is not part of this build";
    log(msg);
    platform::write_stderr("lumicrop: " + msg + "\n");
    return 3;
}

}  // namespace lumicrop
