// Where this installation keeps its per-user files.
#pragma once

#include <string>

namespace lumicrop {

// The per-user configuration folder, created with its parents when missing (failures are ignored).
std::string config_dir();

// "config.json" and "lumicrop.log" in that folder.
std::string config_path();
std::string log_path();

}  // namespace lumicrop
