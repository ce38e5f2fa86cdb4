// The shared log under load: 4 writer processes with 2 threads each append 5,000 lines per thread through
// log() at the same moment, without any lock between the processes. Every line must arrive whole, on its
// own, exactly once, and each thread's lines in the order it wrote them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "platform/system.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

fs::path beside_this_test(const char* name) {
    return test::from_utf8(platform::executable_path()).parent_path() / name;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-mm-dd HH:MM:SS  ": the time stamp and the two spaces before the message.
bool has_time_stamp(std::string_view line) {
    static constexpr std::string_view SHAPE = "dddd-dd-dd dd:dd:dd  ";
    if (line.size() < SHAPE.size()) return false;
    for (std::size_t i = 0; i < SHAPE.size(); ++i)
        if (SHAPE[i] == 'd' ? !is_digit(line[i]) : line[i] != SHAPE[i]) return false;
    return true;
}

// Reads an unsigned number at the start of `s` and the separator after it; false when there is none.
bool take_number(std::string_view& s, std::uint64_t& value, std::string_view separator) {
    std::size_t i = 0;
    value = 0;
    while (i < s.size() && i < 12 && is_digit(s[i])) value = value * 10 + static_cast<std::uint64_t>(s[i++] - '0');
    if (i == 0 || s.substr(i, separator.size()) != separator) return false;
    s.remove_prefix(i + separator.size());
    return true;
}

struct Writer {
    std::map<int, int> next_line;  // thread -> the line number expected next
    bool done = false;
};

class LogConcurrencyTest : public test::IsolatedHome {};

TEST_F(LogConcurrencyTest, LinesFromProcessesAndThreadsArriveWholeOnceAndInOrder) {
    const fs::path writer = beside_this_test(LOG_WRITER_NAME);
    const fs::path signals = root / "signals";
    fs::create_directories(signals);
    test::set_env("LUMICROP_FAULT_DIR", test::utf8(signals));
    for (int p = 0; p < test::LOG_PROCESSES; ++p) {
        std::string error;
        ASSERT_TRUE(platform::spawn_detached(test::utf8(writer), "go", error)) << error;
    }
    test::write_bytes(signals / "go", "go");

    // The writers are detached: the log itself says when each has finished.
    const fs::path log_file = app_dir() / "lumicrop.log";
    auto done_lines = [&] {
        std::string text = test::read_bytes(log_file);
        int count = 0;
        const std::string done = std::string(" done") + platform::LINE_END;
        for (std::size_t at = text.find(done); at != std::string::npos; at = text.find(done, at + 1)) ++count;
        return count;
    };
    for (int i = 0; i < 6000 && done_lines() < test::LOG_PROCESSES; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(done_lines(), test::LOG_PROCESSES) << "not every writer finished within 10 minutes";

    const std::string text = test::read_bytes(log_file);
    std::map<std::uint64_t, Writer> writers;
    std::size_t lines = 0, switches = 0;
    std::uint64_t previous_pid = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(platform::LINE_END, at);
        ASSERT_NE(end, std::string::npos) << "the log ends in a partial line: " << text.substr(at, 200);
        std::string_view line(text.data() + at, end - at);
        at = end + std::strlen(platform::LINE_END);
        ++lines;
        const std::string shown(line.substr(0, 120));
        ASSERT_TRUE(has_time_stamp(line)) << "line " << lines << ": " << shown;
        std::string_view rest = line.substr(21);
        std::uint64_t pid = 0, thread = 0, n = 0;
        ASSERT_EQ(rest.substr(0, 7), "writer ") << "line " << lines << ": " << shown;
        rest.remove_prefix(7);
        ASSERT_TRUE(take_number(rest, pid, " ")) << "line " << lines << ": " << shown;
        Writer& w = writers[pid];
        if (previous_pid != 0 && pid != previous_pid) ++switches;
        previous_pid = pid;
        ASSERT_FALSE(w.done) << "line " << lines << " after its writer's last: " << shown;
        if (rest == "done") {
            w.done = true;
            continue;
        }
        ASSERT_EQ(rest.substr(0, 7), "thread ") << "line " << lines << ": " << shown;
        rest.remove_prefix(7);
        ASSERT_TRUE(take_number(rest, thread, " line ")) << "line " << lines << ": " << shown;
        ASSERT_TRUE(take_number(rest, n, " ")) << "line " << lines << ": " << shown;
        ASSERT_LT(thread, static_cast<std::uint64_t>(test::LOG_THREADS)) << "line " << lines << ": " << shown;
        int& expected = w.next_line[static_cast<int>(thread)];
        ASSERT_EQ(n, static_cast<std::uint64_t>(expected)) << "line " << lines << " out of order or lost: " << shown;
        ++expected;
        ASSERT_EQ(rest,
                  test::writer_padding(static_cast<std::uint32_t>(pid), static_cast<int>(thread), static_cast<int>(n)))
            << "line " << lines << " cut or joined: " << shown;
    }

    ASSERT_EQ(writers.size(), static_cast<std::size_t>(test::LOG_PROCESSES));
    for (const auto& [pid, w] : writers) {
        SCOPED_TRACE("writer " + std::to_string(pid));
        EXPECT_TRUE(w.done);
        ASSERT_EQ(w.next_line.size(), static_cast<std::size_t>(test::LOG_THREADS));
        for (const auto& [thread, next] : w.next_line) EXPECT_EQ(next, test::LOG_LINES) << "thread " << thread;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(test::LOG_PROCESSES * (test::LOG_THREADS * test::LOG_LINES + 1)));
    // The processes really wrote at the same time: their lines alternate in the file.
    EXPECT_GT(switches, static_cast<std::size_t>(test::LOG_PROCESSES));
    std::printf("%zu lines from %d processes x %d threads; the writing process changed %zu times along the file\n",
                lines, test::LOG_PROCESSES, test::LOG_THREADS, switches);
}

}  // namespace
}  // namespace lumicrop
