/*
 * Checks that choose_run_mode picks a mode by the rank of the exact flags present, whatever their
 * order, and otherwise falls back to Shell.
 */
#include <gtest/gtest.h>

#include "core/run_mode.h"

namespace lumicrop {
namespace {

TEST(RunMode, PriorityNotPositionDecides) {
    struct Case {
        std::vector<std::string> args;  // after the program
        RunMode mode;
    };
    // Capture outranks Settings, and Cli and Bench each outrank Capture; the last row's near
    // misses in case, suffix or dashes match nothing.
    const Case cases[] = {
        {{}, RunMode::Shell},
        {{"--settings", "--capture"}, RunMode::Capture},
        {{"--capture", "--settings"}, RunMode::Capture},
        {{"--capture", "--cli"}, RunMode::Cli},
        {{"x", "--bench", "--capture"}, RunMode::Bench},
        {{"--settings"}, RunMode::Settings},
        {{"full", "--cli", "full"}, RunMode::Cli},
        {{"--CLI", "--Capture", "--cli=1", "--settings ", "-cli", "cli"}, RunMode::Shell},
    };
    for (const auto& c : cases) {
        // Element 0 stands for the program, so the empty case still passes one element.
        std::vector<std::string> argv{"/opt/lumicrop"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(choose_run_mode(argv), c.mode) << ::testing::PrintToString(c.args);
    }
}

TEST(RunMode, TheProgramNameIsNoFlag) { EXPECT_EQ(choose_run_mode({"--cli"}), RunMode::Shell); }

}  // namespace
}  // namespace lumicrop
