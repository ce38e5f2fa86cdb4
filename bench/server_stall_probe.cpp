// How long a screenshot tool keeps the X server from serving other clients: starts the command itself and,
// until it ends, makes one round trip (GetInputFocus) after another on its own connection, with a short
// pause between them. While the tool holds the server (a server grab, or one long request such as a
// whole-screen GetImage) the round trip in flight waits; the longest round trip is what any other client,
// a video player or the window manager, saw as the longest stall.
//
//   server_stall_probe [--pause-us N] -- COMMAND [ARGS...]
//
// Prints one line: longest_stall_ms=… round_trips=… median_round_trip_ms=… status=…
// (status: the tool's exit status). Status 0 when the tool ended with 0, 1 when it did not, 2 on bad
// arguments or no X server.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: server_stall_probe [--pause-us N] -- COMMAND [ARGS...]\n");
    std::exit(2);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    long pause_us = 100;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--pause-us") == 0 && i + 1 < argc) {
            pause_us = std::strtol(argv[++i], nullptr, 10);
        } else {
            usage();
        }
    }
    if (i + 1 >= argc || pause_us < 0) usage();
    char** command = argv + i + 1;

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "server_stall_probe: cannot open the X display\n");
        return 2;
    }
    // One round trip first, so that the connection's set-up is not counted.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));

    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "server_stall_probe: cannot start %s\n", command[0]);
        return 2;
    }

    std::vector<double> round_trips;
    round_trips.reserve(1 << 16);
    int status = 0;
    const timespec pause{0, pause_us * 1000};
    for (;;) {
        const auto sent = Clock::now();
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        const auto answered = Clock::now();
        if (!reply) {
            std::fprintf(stderr, "server_stall_probe: lost the X connection\n");
            return 2;
        }
        std::free(reply);
        round_trips.push_back(ms_between(sent, answered));
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (pause_us > 0) nanosleep(&pause, nullptr);
    }
    xcb_disconnect(conn);

    const double longest = *std::max_element(round_trips.begin(), round_trips.end());
    std::vector<double> sorted = round_trips;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("longest_stall_ms=%.2f round_trips=%zu median_round_trip_ms=%.3f status=%d\n", longest,
                round_trips.size(), sorted[sorted.size() / 2], exit_status);
    return exit_status == 0 ? 0 : 1;
}
