#include "settings/shell_reload.h"

#include <string>

#include "core/identity.h"
#include "core/log.h"
#include "platform/shell_window.h"
#include "platform/system.h"

namespace lumicrop {

bool notify_shell_reload() {
    using Outcome = platform::WindowLookup::Outcome;
    const platform::WindowLookup shell = platform::find_window(SHELL_CLASS_NAME);
    if (shell.outcome == Outcome::CannotLook) log("notify reload: cannot look for the shell window: " + shell.error);
    const bool found = shell.outcome == Outcome::Found;
    const platform::NamedMessage reload_msg = platform::register_message(RELOAD_MSG_NAME);
    if (!reload_msg) {
        log(std::string("notify reload failed: cannot register the message ") + RELOAD_MSG_NAME + ": " +
            platform::last_error_text());
        return false;
    }
    const bool posted =
        found ? platform::post_message(shell.window, reload_msg) : platform::broadcast_message(reload_msg);
    if (!posted) {
        log(std::string("notify reload failed: cannot post ") + RELOAD_MSG_NAME +
            (found ? " to the shell window: " : " to all windows: ") + platform::last_error_text());
        return false;
    }
    log("reload notified hwnd=" + (found ? std::to_string(shell.window) : std::string("None")));
    return found;
}

}  // namespace lumicrop
