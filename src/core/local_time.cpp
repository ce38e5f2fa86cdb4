/*
 * Formats the current local time and reads the system clock as fractional seconds.
 */
#include "core/local_time.h"

#include <chrono>
#include <ctime>

#include "platform/system.h"

namespace lumicrop {

std::string local_time_text(const char* pattern) {
    if (!platform::strftime_knows(pattern)) return {};
    std::tm now = platform::local_time_now();
    char text[256];
    std::size_t n = std::strftime(text, sizeof text, pattern, &now);
    // When strftime returns 0 the buffer's contents are unspecified, so the length comes from n.
    return std::string(text, n);
}

double wall_clock_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace lumicrop
