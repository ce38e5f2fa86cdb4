// The lines that the log test's writers append, shared by the writer and the test that checks them.
#pragma once

#include <cstdint>
#include <string>

namespace lumicrop::test {

inline constexpr int LOG_PROCESSES = 4;
inline constexpr int LOG_THREADS = 2;
inline constexpr int LOG_LINES = 5000;

// Padding of 0 to 399 letters: the length and the letter vary from line to line.
inline std::string writer_padding(std::uint32_t pid, int thread, int n) {
    std::size_t length = (static_cast<std::size_t>(n) * 37 + static_cast<std::size_t>(thread) * 101 + pid) % 400;
    return std::string(length, static_cast<char>('a' + (n + thread + static_cast<int>(pid % 7)) % 26));
}

inline std::string writer_line(std::uint32_t pid, int thread, int n) {
    return "writer " + std::to_string(pid) + " thread " + std::to_string(thread) + " line " + std::to_string(n) + " " +
           writer_padding(pid, thread, n);
}

inline std::string writer_done(std::uint32_t pid) { return "writer " + std::to_string(pid) + " done"; }

}  // namespace lumicrop::test
