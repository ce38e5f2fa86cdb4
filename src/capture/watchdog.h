// The two watchdogs that bound a capture process: the hard one ends the process 300 s after the last
// activity whatever the main thread does; the soft one, a chain of one-shot timers on the event loop,
// quits after 80 s of idleness unless a modal dialog is open.
#pragma once

#include <chrono>

namespace lumicrop {

struct CaptureContext;

inline constexpr std::chrono::milliseconds HARD_WATCHDOG_DELAY{300'000};
inline constexpr int SOFT_WATCHDOG_FIRST_MS = 90'000;
inline constexpr int SOFT_WATCHDOG_MODAL_MS = 30'000;
inline constexpr int SOFT_WATCHDOG_NEXT_MS = 15'000;
inline constexpr double IDLE_LIMIT_S = 80.0;

// The hard watchdog's action (capture_start.cpp, without the toolkit: it is armed before the toolkit is
// loaded): logs "capture hard-watchdog: force exit (not finished in 300s)" and ends
// the process with status 1.
[[noreturn]] void _hard_watchdog();

// Schedules the soft watchdog's first check, SOFT_WATCHDOG_FIRST_MS ahead.
void start_soft_watchdog(CaptureContext& ctx);

}  // namespace lumicrop
