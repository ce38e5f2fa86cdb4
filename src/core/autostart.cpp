/*
 * Answers and changes the autostart state through the platform layer, logging what fails. Both
 * functions describe the entry through one helper, so the check asks about the entry that the
 * write creates or removes.
 */
#include "core/autostart.h"

#include <string>

#include "core/identity.h"
#include "core/launch.h"
#include "core/log.h"
#include "core/replacing_file.h"
#include "platform/autostart.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

platform::AutostartEntry entry() {
    // The icon path is empty when icon.ico is not beside the executable.
    return {CFG_DIRNAME, APP_TITLE, platform::executable_path(), resource_path("icon.ico"),
            "截图工具：按快捷键截图，标注后复制或保存"};
}

}  // namespace

bool get_autostart() {
    bool exists = false;
    std::string error;
    // `exists` counts only when the query itself succeeds.
    if (platform::autostart_exists(entry(), exists, error)) return exists;
    log("get_autostart failed: " + error);
    return false;
}

bool set_autostart(bool enable, std::string* error_out) {
    std::string error;
    if (!platform::autostart_write(entry(), enable, write_whole_file, error)) {
        log("set_autostart failed: " + error);
        if (error_out) *error_out = error;
        return false;
    }
    log(std::string("autostart -> ") + (enable ? "True" : "False"));
    return true;
}

}  // namespace lumicrop
