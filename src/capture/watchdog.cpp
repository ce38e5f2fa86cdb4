#include "capture/watchdog.h"

#include <thread>

#include "app/log.h"
#include "platform/system.h"

namespace lumicrop {

struct HardWatchdog::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds delay;
    Action action;
};

HardWatchdog::HardWatchdog(std::chrono::milliseconds delay, Action action) : shared_(std::make_shared<Shared>()) {
    shared_->delay = delay;
    shared_->action = std::move(action);
    shared_->deadline = std::chrono::steady_clock::now() + delay;
    // Detached: the process may end at any moment without waiting for this thread.
    std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        while (true) {
            auto deadline = shared->deadline;
            if (shared->changed.wait_until(lock, deadline) == std::cv_status::timeout && deadline == shared->deadline)
                break;
        }
        Action action = shared->action;
        lock.unlock();
        action();
    }).detach();
}

void HardWatchdog::arm() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->deadline = std::chrono::steady_clock::now() + shared_->delay;
    }
    shared_->changed.notify_one();
}

void _hard_watchdog() {
    log("capture hard-watchdog: force exit (not finished in 300s)");
    platform::exit_now(1);
}

double wall_clock_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace lumicrop
