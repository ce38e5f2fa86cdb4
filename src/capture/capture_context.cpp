#include "capture/capture_context.h"

#include "core/local_time.h"

namespace lumicrop {

// The deadline moves only when a watchdog has been set.
void CaptureContext::touch() {
    last_active = wall_clock_now();
    if (_wd) _wd->arm();
}

}  // namespace lumicrop
