/*
 * Checks the log by what ends up on disk: the fixture tests call log() and then read lumicrop.log
 * back from the app folder, while the line format is checked alone on log_line(), which takes its
 * timestamp as an argument. The file is matched against patterns, since log() stamps each line
 * with a time the tests can't know. The last test redirects the configuration base and looks at
 * the folder instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/system.h"
#include "test_support.h"

namespace lumicrop {
namespace {

class LogTest : public test::IsolatedHome {};

TEST(LogLine, TimestampTwoSpacesMessageLineEnd) {
    EXPECT_EQ(log_line("2026-01-02 03:04:05", "a\nb"), std::string("2026-01-02 03:04:05  a\nb") + platform::LINE_END);
}

TEST_F(LogTest, AppendsTimeStampedLines) {
    log("first");
    log("second line");
    std::string text = test::read_bytes(app_dir() / "lumicrop.log");
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )";
    std::regex line(stamp + "first" + platform::LINE_END + stamp + "second line" + platform::LINE_END);
    // regex_match must cover the whole text, so a third line or a missing line end fails too.
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    constexpr int THREADS = 8, LINES = 200;
    const std::string padding(300, 'x');  // long lines make a split write likelier to show
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < LINES; ++i) log("t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding);
        });
    for (auto& th : threads) th.join();

    std::istringstream in(test::read_bytes(app_dir() / "lumicrop.log"));
    // getline takes the LF; a CR LF line end leaves its CR.
    const std::string cr = platform::LINE_END == std::string_view("\r\n") ? "\r" : "";
    // `t(\d)` takes one digit, so THREADS can't exceed 10, and `x{300}` must equal the padding's
    // length.
    std::regex whole(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  t(\d) n(\d+) x{300})" + cr);
    // Threads interleave in no fixed order, so thread/line pairs such as "3/17" are collected: 8 *
    // 200 = 1600 distinct ones mean no line was lost.
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * LINES));
}

class LogFailure : public test::IsolatedHome {};

// A configuration base that is a file: no folder can be made, the line goes nowhere, and nothing is touched.
TEST_F(LogFailure, AnUnwritableLogIsIgnored) {
    test::write_bytes(root / "file", "not a folder");
    for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) test::set_env(var, (root / "file").string());
    log("goes nowhere");
    EXPECT_EQ(test::read_bytes(root / "file"), "not a folder");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        entries.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no specified order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"file", "home"}));
}

}  // namespace
}  // namespace lumicrop
