// The GUI module's exported entry point: the toolkit modes start here.
#include <string_view>

#include "app/gui_modes.h"
#include "capture/run_capture.h"

extern "C" __attribute__((visibility("default"))) int lumicrop_gui_main(const char* mode_flag) {
    using namespace lumicrop;
    std::string_view mode = mode_flag;
    if (mode == run_mode_flag(RunMode::Capture)) return run_capture();
    return run_unbuilt_mode(mode == run_mode_flag(RunMode::Settings) ? RunMode::Settings : RunMode::Bench);
}
