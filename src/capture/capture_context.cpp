#include "capture/capture_context.h"

#include <chrono>

namespace lumicrop {

double wall_clock_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void CaptureContext::touch() {
    last_active = wall_clock_now();
    if (_wd) _wd->arm();
}

}  // namespace lumicrop
