// Where this installation keeps its per-user files.
#pragma once

#include <string>

namespace lumicrop {

// The per-user configuration folder, created with its parents when missing (failures are ignored).
std::string config_dir();

// "config.json" and "lumicrop.log" in that folder.
std::string config_path();
std::string log_path();

// A default picture name that does not replace another: `stem` + ".png" for the first, then
// `stem` + "_2.png", `stem` + "_3.png", ...
std::string numbered_png_name(const std::string& stem, int number);

}  // namespace lumicrop
