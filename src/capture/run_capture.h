#pragma once

namespace lumicrop {

// The capture mode: lock, freeze the desktop, show the overlay, run until copy, save, quit or a
// watchdog. Returns only when another capture holds the lock; otherwise ends the process.
int run_capture();

}  // namespace lumicrop
