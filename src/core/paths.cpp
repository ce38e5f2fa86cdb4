/*
 * Builds the per-user paths on one folder, which is created on each request if missing.
 */
#include "core/paths.h"

#include "core/identity.h"
#include "platform/system.h"

namespace lumicrop {

std::string config_dir() {
    std::string dir = platform::join_path(platform::config_base_dir(), CFG_DIRNAME);
    std::string ignored;
    // The failure must not be logged here: log() asks log_path(), which calls this function again,
    // without end.
    platform::make_dirs(dir, ignored);
    return dir;
}

std::string config_path() { return platform::join_path(config_dir(), "config.json"); }

std::string log_path() { return platform::join_path(config_dir(), "lumicrop.log"); }

// With stem "shot", number 1 gives "shot.png" and 2 gives "shot_2.png".
std::string numbered_png_name(const std::string& stem, int number) {
    return number == 1 ? stem + ".png" : stem + "_" + std::to_string(number) + ".png";
}

}  // namespace lumicrop
