#include "app/gui_loader.h"

#include <chrono>
#include <string>

#include "capture/capture_start.h"
#include "core/local_time.h"
#include "core/log.h"
#include "platform/module.h"
#include "platform/system.h"

namespace lumicrop {

int run_gui_mode(RunMode mode) {
    // Before anything of the toolkit is loaded: the benchmark times the load too.
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    // For the benchmarks under Wine, where starting the process is Wine's own cost: the moment the
    // program itself begins, on the clock the probe beside it reads too.
    if (!platform::environment(ENTRY_STAMP_VARIABLE).empty())
        platform::write_stderr(
            "lumicrop entry_unix_us=" + std::to_string(static_cast<long long>(wall_clock_now() * 1e6)) + "\n");
    // A capture shows its frozen screen before the module and the toolkit are loaded. Lives until the
    // process ends; the module takes over what it holds.
    CaptureStart* capture = nullptr;
    if (mode == RunMode::Capture) {
        capture = new CaptureStart;
        if (!start_capture(*capture)) return 0;
    }
    std::string path =
        platform::join_path(platform::parent_path(platform::executable_path()), platform::gui_module_file_name());
    std::string error;
    auto entry = reinterpret_cast<GuiEntry>(platform::load_module_function(path, GUI_ENTRY_SYMBOL, error));
    if (!entry) {
        // The frozen screen never stays up without an overlay to take its place.
        if (capture && capture->frozen) capture->frozen->close();
        std::string msg = std::string("mode ") + run_mode_flag(mode) + ": " + error;
        log(msg);
        platform::write_stderr("lumicrop: " + msg + "\n");
        // A capture that cannot go on fails as the watchdog's end does.
        return capture ? 1 : 3;
    }
    return entry(run_mode_flag(mode), std::chrono::duration_cast<std::chrono::nanoseconds>(started).count(), capture);
}

}  // namespace lumicrop
