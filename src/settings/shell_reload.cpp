/*
 * Looks up the shell's window and registers the reload message, then posts it to that window or,
 * when there is none, to all windows. The lookup result picks the route and, once the post
 * succeeds, the return value.
 */
#include "settings/shell_reload.h"

#include <optional>
#include <string>

#include "core/identity.h"
#include "core/log.h"
#include "platform/shell_window.h"
#include "platform/system.h"

namespace lumicrop {

bool notify_shell_reload() {
    const std::optional<platform::WindowHandle> shell = platform::find_window(SHELL_CLASS_NAME);
    const platform::NamedMessage reload_msg = platform::register_message(RELOAD_MSG_NAME);
    if (!reload_msg) {
        log(std::string("notify reload failed: cannot register the message ") + RELOAD_MSG_NAME + ": " +
            platform::last_error_text());
        return false;
    }
    const bool posted = shell ? platform::post_message(*shell, reload_msg) : platform::broadcast_message(reload_msg);
    if (!posted) {
        log(std::string("notify reload failed: cannot post ") + RELOAD_MSG_NAME +
            (shell ? " to the shell window: " : " to all windows: ") + platform::last_error_text());
        return false;
    }
    log("reload notified hwnd=" + (shell ? std::to_string(*shell) : std::string("None")));
    // A successful broadcast still returns false: no shell window was found, so the settings wait
    // for the next start.
    return shell.has_value();
}

}  // namespace lumicrop
