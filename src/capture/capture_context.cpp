/*
 * Restarts the idle clock and watchdog together on activity, and fills the model's window list
 * from a pending read on first demand.
 */
#include "capture/capture_context.h"

#include "core/local_time.h"
#include "core/log.h"

namespace lumicrop {

void CaptureContext::touch() {
    last_active = wall_clock_now();
    if (_wd) _wd->arm();
}

const std::vector<Rect>& CaptureContext::desktop_windows() {
    // get() leaves the future invalid, so later calls skip the wait and never append twice.
    if (!windows_read.valid()) return model.windows;
    const platform::DesktopWindows read = windows_read.get();
    if (!read.error.empty()) log("capture: the desktop's windows are not known: " + read.error);
    for (const Rect& r : read.rects)
        model.windows.push_back({r.left - model.p_left, r.top - model.p_top, r.width, r.height});
    return model.windows;
}

}  // namespace lumicrop
