// The hard watchdog with a short delay: each arm() moves the one deadline, the action runs once, arming
// never waits for the thread, and a watchdog dropped before its deadline never fires.
#include "core/hard_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumicrop {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto DELAY = 300ms;
constexpr auto PATIENCE = 10s;  // how long a test waits for a firing that must come

// When the action ran, each time. The action holds the record, so it stays valid however long the
// watchdog's thread lives.
struct Firings : std::enable_shared_from_this<Firings> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;

    HardWatchdog::Action action() {
        return [self = shared_from_this()] {
            std::lock_guard lock(self->mutex);
            self->times.push_back(Clock::now());
            self->changed.notify_all();
        };
    }
    // All firings once there are at least `count`, waiting up to `limit`.
    std::vector<Clock::time_point> wait_for(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return times.size() >= count; });
        return times;
    }
};

TEST(HardWatchdogTest, FiresOnceDelayAfterTheStart) {
    auto firings = std::make_shared<Firings>();
    const auto start = Clock::now();
    HardWatchdog watchdog(DELAY, firings->action());
    auto fired = firings->wait_for(1, PATIENCE);
    ASSERT_EQ(fired.size(), 1u) << "never fired";
    EXPECT_GE(fired[0] - start, DELAY);
    // A second firing would come at the earliest one delay later.
    EXPECT_EQ(firings->wait_for(2, 3 * DELAY).size(), 1u);
}

// Arming every DELAY / 3 for several DELAYs keeps it quiet; it fires DELAY after the last arm, once. A
// machine too busy to arm in time may see it fire in between: no firing may come sooner than DELAY after
// the arm before it.
TEST(HardWatchdogTest, ArmMovesTheDeadline) {
    auto firings = std::make_shared<Firings>();
    std::vector<Clock::time_point> arms{Clock::now()};
    HardWatchdog watchdog(DELAY, firings->action());
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(DELAY / 3);
        arms.push_back(Clock::now());
        watchdog.arm();
    }
    auto after_last_arm = [&](const std::vector<Clock::time_point>& fired) {
        return std::count_if(fired.begin(), fired.end(), [&](auto time) { return time > arms.back(); });
    };
    auto fired = firings->wait_for(1, PATIENCE);
    // A firing in between (a late arm) is already in `fired`: wait for the one after the last arm.
    while (after_last_arm(fired) == 0 && Clock::now() - arms.back() < PATIENCE)
        fired = firings->wait_for(fired.size() + 1, PATIENCE);
    ASSERT_EQ(after_last_arm(fired), 1) << "not once after the last arm";
    for (auto time : fired) {
        auto arm = std::prev(std::upper_bound(arms.begin(), arms.end(), time));
        EXPECT_GE(time - *arm, DELAY) << "fired " << (time - *arm) / 1ms << " ms after arm " << (arm - arms.begin());
    }
}

// Arming never waits for the watchdog's thread, not even while its action runs.
TEST(HardWatchdogTest, ArmDoesNotWaitForTheAction) {
    auto started = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    HardWatchdog watchdog(10ms, [started, released] {
        started->set_value();
        released.wait();
    });
    started->get_future().wait();
    // The action runs until released, and the release comes only after arm(): an arm() that waited for
    // the action would never return.
    auto armed = std::async(std::launch::async, [&watchdog] { watchdog.arm(); });
    EXPECT_EQ(armed.wait_for(PATIENCE), std::future_status::ready) << "arm() waits for the action";
    release->set_value();
}

TEST(HardWatchdogTest, DroppedBeforeItsDeadlineNeverFires) {
    auto firings = std::make_shared<Firings>();
    { HardWatchdog watchdog(DELAY, firings->action()); }
    // A second watchdog started after the first, with the same delay, fires after the first's deadline.
    auto witness = std::make_shared<Firings>();
    HardWatchdog later(DELAY, witness->action());
    ASSERT_EQ(witness->wait_for(1, PATIENCE).size(), 1u);
    EXPECT_TRUE(firings->wait_for(1, 0ms).empty());
}

}  // namespace
}  // namespace lumicrop
