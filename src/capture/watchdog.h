// The two watchdogs that bound a capture process: a hard one on a background thread that ends the
// process 300 s after the last activity whatever the main thread does, and a soft one on the event loop
// that quits after 80 s of idleness unless a modal dialog is open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace lumicrop {

// A one-shot deadline on one background thread. arm() moves the deadline; it never blocks on the
// thread, and the thread never keeps the process alive.
class HardWatchdog {
public:
    using Action = std::function<void()>;

    HardWatchdog(std::chrono::milliseconds delay, Action action);
    HardWatchdog(const HardWatchdog&) = delete;
    HardWatchdog& operator=(const HardWatchdog&) = delete;

    // Sets the deadline to `delay` from now, replacing the pending one.
    void arm();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;  // also held by the thread, which outlives this object if need be
};

inline constexpr std::chrono::milliseconds HARD_WATCHDOG_DELAY{300'000};
inline constexpr int SOFT_WATCHDOG_FIRST_MS = 90'000;
inline constexpr int SOFT_WATCHDOG_MODAL_MS = 30'000;
inline constexpr int SOFT_WATCHDOG_NEXT_MS = 15'000;
inline constexpr double IDLE_LIMIT_S = 80.0;

// Logs "capture hard-watchdog: force exit (not finished in 300s)" and ends the process with status 1.
[[noreturn]] void _hard_watchdog();

// Wall-clock seconds, with a fraction.
double wall_clock_now();

}  // namespace lumicrop
