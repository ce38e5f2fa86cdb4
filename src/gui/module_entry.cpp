// The GUI module's one exported symbol: the toolkit modes start here.
#include <string_view>

#include "capture/run_capture.h"
#include "core/run_mode.h"

extern "C" LUMICROP_GUI_EXPORT int lumicrop_gui_main(const char* mode_flag) {
    using namespace lumicrop;
    const std::string_view flag = mode_flag;
    if (flag == run_mode_flag(RunMode::Capture)) return run_capture();
    return run_unbuilt_mode(flag == run_mode_flag(RunMode::Settings) ? RunMode::Settings : RunMode::Bench);
}
