/*
 * Loads a DLL by path and looks up one exported function in it, returning null with the reason in
 * the error text when either step fails.
 */
#include "platform/module.h"

#include <windows.h>

#include "platform/system.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

const char* gui_module_file_name() { return "lumicrop-gui.dll"; }

void* load_module_function(const std::string& path, const char* symbol, std::string& error) {
    // The module's own dependencies (the toolkit's DLLs) come from its folder and System32 only.
    HMODULE library = ::LoadLibraryExW(utf8_to_wide(path).c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        error = "cannot load " + path + ": " + last_error_text();
        return nullptr;
    }
    // The library handle is not kept and nothing here frees it, so the returned address stays
    // valid after this call.
    auto function = reinterpret_cast<void*>(::GetProcAddress(library, symbol));
    if (!function) error = std::string("no entry point ") + symbol + " in " + path;
    return function;
}

}  // namespace lumicrop::platform
