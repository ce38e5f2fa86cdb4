#include "capture/capture_start.h"

#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "capture/watchdog.h"
#include "core/identity.h"
#include "core/local_time.h"
#include "core/log.h"
#include "core/stale_instances.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

// Waits before each attempt at the capture lock: 8.5 s in all.
constexpr std::array<double, 6> LOCK_WAITS_S{0, 0.5, 1.0, 2.0, 2.0, 3.0};

// Takes the capture lock, ending stale captures at the first collision. False: give up.
bool take_capture_lock(platform::NamedMutex& mutex) {
    bool cleaned = false;
    for (std::size_t i = 0; i < LOCK_WAITS_S.size(); ++i) {
        if (LOCK_WAITS_S[i] > 0) std::this_thread::sleep_for(std::chrono::duration<double>(LOCK_WAITS_S[i]));
        std::string error;
        // A mutex the system refuses outright counts as taken: the capture goes on without it.
        if (mutex.create(MUTEX_CAPTURE, error) != platform::NamedMutex::Result::AlreadyExists) break;
        if (i == 0) {
            // Not knowing which processes are shells, it ends none: it waits like a capture whose holder
            // cannot be ended.
            if (const std::optional<std::set<std::uint32_t>> shells = find_shell_pids(error)) {
                int killed = kill_stale_instances(*shells);
                cleaned = true;
                log("capture mutex held; killed " + std::to_string(killed) + " stale process(es), retrying");
            } else {
                log("capture mutex held; cannot look for the shell's window (" + error + "); ending nothing, retrying");
            }
        }
        if (i == LOCK_WAITS_S.size() - 1) {
            log("capture skipped: another capture process is running");
            return false;
        }
    }
    log(std::string("capture lock acquired") + (cleaned ? " (after cleanup)" : ""));
    return true;
}

// Reads the desktop's windows on a thread of its own, after the frozen screen is up and while the toolkit
// loads: nothing on the way to the first frame waits for it.
void read_windows_beside(CaptureStart& start) {
    try {
        start.windows = std::async(std::launch::async, platform::read_desktop_windows, start.grabber->desktop_origin());
    } catch (const std::system_error& e) {
        log(std::string("capture: the desktop's windows are not read: ") + e.what());
    }
}

}  // namespace

bool start_capture(CaptureStart& start) {
    start.last_active = wall_clock_now();
    start.wd = std::make_unique<HardWatchdog>(HARD_WATCHDOG_DELAY, _hard_watchdog);
    if (!take_capture_lock(start.h_mutex)) return false;

    start.grabber = platform::open_screen_grabber(start.grabber_error);
    if (!start.grabber) return true;
    if (platform::environment(NO_EARLY_FRAME_VARIABLE).empty()) {
        std::string error;
        start.frozen = start.grabber->freeze(DIM_ALPHA, error);
        if (!start.frozen)
            log("capture: no early frame: " + error);
        else if (const std::string note = start.frozen->keyboard_note(); !note.empty())
            log("capture: early frame: " + note);
    }
    read_windows_beside(start);
    return true;
}

void _hard_watchdog() {
    log("capture hard-watchdog: force exit (not finished in 300s)");
    platform::exit_now(1);
}

}  // namespace lumicrop
