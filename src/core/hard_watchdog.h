// A one-shot deadline on a background thread: the action runs once the deadline passes without being
// moved, whatever the main thread is doing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace lumicrop {

class HardWatchdog {
public:
    using Action = std::function<void()>;

    // Starts the thread with the deadline `delay` from now. The thread never keeps the process alive.
    HardWatchdog(std::chrono::milliseconds delay, Action action);
    HardWatchdog(const HardWatchdog&) = delete;
    HardWatchdog& operator=(const HardWatchdog&) = delete;
    // Cancels a deadline that has not passed; an action already running goes on.
    ~HardWatchdog();

    // Sets the deadline to `delay` from now, replacing the pending one. Never waits for the thread.
    void arm();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;  // also held by the thread, which may outlive this object
};

}  // namespace lumicrop
