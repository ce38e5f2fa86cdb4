// The capture's hard-watchdog action: one log line, then the process ends with status 1.
#include "capture/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/hard_watchdog.h"
#include "platform/system.h"
#include "unit/test_support.h"

namespace lumicrop {
namespace {

using namespace std::chrono_literals;

// Runs the real exit action in a forked-off death-test process, then checks from the surviving
// test process the log file it left on disk.
class HardWatchdogExitTest : public test::IsolatedHome {};

TEST_F(HardWatchdogExitTest, LogsAndEndsTheProcessWithStatusOne) {
    // The sleep only keeps the child alive for the 50 ms timer; should it run out, the child has
    // not exited and the test fails.
    EXPECT_EXIT(
        {
            HardWatchdog watchdog(50ms, _hard_watchdog);
            std::this_thread::sleep_for(30s);
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = test::read_bytes(app_dir() / "lumicrop.log");
    // The 300s is fixed text, whatever timeout the watchdog was given.
    EXPECT_TRUE(
        log.ends_with(std::string("  capture hard-watchdog: force exit (not finished in 300s)") + platform::LINE_END))
        << log;
    // The suffix check alone would accept earlier lines too.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace lumicrop
