/*
 * A detached thread sleeps until a deadline that the owner can move or cancel. Both sides work on
 * one shared state under its mutex, and each change is followed by a notification that makes the
 * thread look again. Once the action has been taken the thread ends, so a later arm() has no
 * effect.
 */
#include "core/hard_watchdog.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumicrop {

struct HardWatchdog::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds delay{};
    bool cancelled = false;
    Action action;
};

HardWatchdog::HardWatchdog(std::chrono::milliseconds delay, Action action) : shared_(std::make_shared<Shared>()) {
    shared_->delay = delay;
    shared_->action = std::move(action);
    shared_->deadline = std::chrono::steady_clock::now() + delay;
    // Detached: the process may end at any moment without waiting for this thread.
    std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        while (!shared->cancelled) {
            // Copied because arm() may move the deadline while the wait has the mutex released. A
            // timeout counts only if the deadline is still the one waited for; otherwise the loop
            // waits for the new one.
            auto deadline = shared->deadline;
            if (shared->changed.wait_until(lock, deadline) == std::cv_status::timeout && deadline == shared->deadline)
                break;
        }
        if (shared->cancelled) return;
        Action action = std::move(shared->action);
        // Released first, so that arm() and the destructor never block on a running action.
        lock.unlock();
        action();
    }).detach();
}

HardWatchdog::~HardWatchdog() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    shared_->changed.notify_one();
}

void HardWatchdog::arm() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->deadline = std::chrono::steady_clock::now() + shared_->delay;
    }
    shared_->changed.notify_one();
}

}  // namespace lumicrop
