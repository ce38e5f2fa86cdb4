#include "core/log.h"

#include "core/local_time.h"
#include "core/paths.h"
#include "platform/system.h"

namespace lumicrop {

std::string log_line(std::string_view timestamp, std::string_view msg) {
    std::string line;
    line.reserve(timestamp.size() + msg.size() + 4);
    line.append(timestamp).append("  ").append(msg).append(platform::LINE_END);
    return line;
}

void log(std::string_view msg) {
    // One write per line: processes and threads append to the same file without a lock.
    platform::append_to_file(log_path(), log_line(local_time_text("%Y-%m-%d %H:%M:%S"), msg));
}

}  // namespace lumicrop
