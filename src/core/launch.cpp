/*
 * Derives everything from the running executable's own path, so started modes and resource files
 * come from the same folder whatever the working directory is.
 */
#include "core/launch.h"

#include "core/log.h"
#include "platform/system.h"

namespace lumicrop {

std::vector<std::string> self_argv(const std::string& mode) { return {platform::executable_path(), mode}; }

void spawn(const std::string& mode) {
    std::vector<std::string> argv = self_argv(mode);
    std::string error;
    if (platform::spawn_detached(argv[0], argv[1], error))
        log("spawn " + mode + " ok");
    else
        log("spawn " + mode + " failed: " + error);
}

std::string resource_path(const std::string& name) {
    std::string path = platform::join_path(platform::parent_path(platform::executable_path()), name);
    // Callers can test for an empty text instead of checking the disk themselves.
    return platform::path_exists(path) ? path : std::string();
}

}  // namespace lumicrop
