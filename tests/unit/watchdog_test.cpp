// The hard watchdog with a short delay: each arm() moves the one deadline, the action runs once, and the
// capture's action logs and ends the process with status 1.
#include "capture/watchdog.h"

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

#include "test_support.h"

namespace lumicrop {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto DELAY = 300ms;

// What the action saw: when it ran, each time. Shared with the watchdog's thread, which may outlive a test.
struct Firings {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;

    HardWatchdog::Action action() {
        return [this] {
            std::lock_guard lock(mutex);
            times.push_back(Clock::now());
            changed.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    std::vector<Clock::time_point> all() {
        std::lock_guard lock(mutex);
        return times;
    }
    // The first firing, waiting for it up to `limit`.
    std::optional<Clock::time_point> first(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, limit, [this] { return !times.empty(); })) return std::nullopt;
        return times.front();
    }
};

TEST(HardWatchdogTest, FiresOnceDelayAfterTheStart) {
    auto firings = std::make_shared<Firings>();
    const auto start = Clock::now();
    HardWatchdog watchdog(DELAY, firings->action());
    auto fired = firings->first(10s);
    ASSERT_TRUE(fired) << "never fired";
    EXPECT_GE(*fired - start, DELAY);
    std::this_thread::sleep_for(3 * DELAY);
    EXPECT_EQ(firings->count(), 1u);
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
    std::this_thread::sleep_for(4 * DELAY);
    const auto fired = firings->all();
    ASSERT_FALSE(fired.empty()) << "never fired";
    for (auto time : fired) {
        auto arm = std::prev(std::upper_bound(arms.begin(), arms.end(), time));
        EXPECT_GE(time - *arm, DELAY) << "fired " << (time - *arm) / 1ms << " ms after arm "
                                      << (arm - arms.begin());
    }
    EXPECT_EQ(std::count_if(fired.begin(), fired.end(), [&](auto time) { return time > arms.back(); }), 1)
        << "not once after the last arm";
}

// Arming never waits for the watchdog's thread, not even while its action runs.
TEST(HardWatchdogTest, ArmDoesNotWaitForTheAction) {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    HardWatchdog watchdog(10ms, [started, released] {
        started->set_value();
        released.wait();
    });
    started->get_future().wait();
    // The action runs until released, and the release comes only after arm(): an arm() that waited for
    // the action would never return.
    auto armed = std::async(std::launch::async, [&watchdog] { watchdog.arm(); });
    EXPECT_EQ(armed.wait_for(10s), std::future_status::ready) << "arm() waits for the action";
    release->set_value();
}

class HardWatchdogExitTest : public test::IsolatedHome {};

TEST_F(HardWatchdogExitTest, LogsAndEndsTheProcessWithStatusOne) {
    EXPECT_EXIT(
        {
            HardWatchdog watchdog(50ms, _hard_watchdog);
            std::this_thread::sleep_for(30s);
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = test::read_bytes(app_dir() / "lumicrop.log");
    EXPECT_TRUE(log.ends_with("  capture hard-watchdog: force exit (not finished in 300s)\r\n")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace lumicrop
