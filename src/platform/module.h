// Loading the GUI module: by full path only, never through a search path.
#pragma once

#include <string>

namespace lumicrop::platform {

// File name of the GUI module beside the executable.
const char* gui_module_file_name();

// Loads the library at `path` and returns the address of its exported function `symbol`; nullptr with
// a description in `error` when either fails. The library stays loaded for the life of the process.
void* load_module_function(const std::string& path, const char* symbol, std::string& error);

}  // namespace lumicrop::platform
