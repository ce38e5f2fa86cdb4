#pragma once

namespace lumicrop {

struct CaptureStart;

// The capture mode after the executable's start of it (lock, watchdog, frozen screen): takes over what
// `start` holds, reads or grabs the frozen desktop, shows the overlay in the frozen screen's place, and
// runs until copy, save, quit or a watchdog. Ends the process.
[[noreturn]] void run_capture(CaptureStart& start);

}  // namespace lumicrop
