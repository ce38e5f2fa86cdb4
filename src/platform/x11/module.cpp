#include "platform/module.h"

#include <dlfcn.h>

namespace lumicrop::platform {

const char* gui_module_file_name() { return "liblumicrop-gui.so"; }

void* load_module_function(const std::string& path, const char* symbol, std::string& error) {
    // A path with a slash is never searched for; the module's own dependencies come from its RUNPATH.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + path;
        return nullptr;
    }
    void* function = ::dlsym(library, symbol);
    if (!function) error = std::string("no entry point ") + symbol + " in " + path;
    return function;
}

}  // namespace lumicrop::platform
