// Times a screenshot tool's overlay from the tool's start to the moment it is on the screen: starts the
// command itself, with the time taken just before the spawn, then watches the X server.
//
//   first_paint_probe [--poll-us N] [--hold-ms N] [--timeout-ms N] [--cover PERCENT] X,Y [X,Y ...] -- COMMAND [ARGS...]
//
// "mapped": the first MapNotify on the root window of a window that covers nine tenths of the screen or
// more (--cover: another share, for a tool with a window per monitor) (SubstructureNotify; no window
// manager here, so top-level maps reach the root).
// "painted": the first moment every probe pixel shows the desktop dimmed, each channel sum between 10 % and
// 85 % of what it was before the start (a black or unpainted window does not count). From "mapped" on, the
// probe pixels are read every --poll-us microseconds (default 1000), all requests sent before the first
// reply is read; before "mapped" the probe only waits for events, so it takes no processor time from the
// tool while the tool starts.
// After "painted" the tool keeps running for --hold-ms (default 300), then gets SIGTERM (SIGKILL after 5 s);
// its peak resident memory comes from wait4().
//
// Prints one line: mapped_ms=… painted_ms=… changed_ms=… dim=… maxrss_kib=… started_unix_us=… rss=A/F/S
// (changed_ms: the first time any probe pixel differed from the desktop; dim: the mean channel-sum ratio
// of the painted pixels; started_unix_us: the wall clock at the spawn, in microseconds, so that a moment
// the tool stamps itself on that clock can be set against the times above; rss: the tool's anonymous,
// file-backed and shared-memory resident KiB at the end of --hold-ms, from /proc/PID/status).
// Status 0 when it saw the paint, 1 when it did not (timeout, the tool ended), 2 on bad arguments or no X
// server.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    int x = 0;
    int y = 0;
    int before = 0;  // channel sum before the tool started
};

struct Options {
    long poll_us = 1000;
    long hold_ms = 300;
    long timeout_ms = 30000;
    long cover_percent = 90;
    std::vector<Probe> probes;
    char** command = nullptr;
};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: first_paint_probe [--poll-us N] [--hold-ms N] [--timeout-ms N] [--cover PERCENT] X,Y [X,Y ...] -- "
        "COMMAND [ARGS...]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        std::string arg = argv[i];
        auto number = [&](long& out) {
            if (++i >= argc) usage();
            out = std::strtol(argv[i], nullptr, 10);
        };
        if (arg == "--poll-us")
            number(options.poll_us);
        else if (arg == "--hold-ms")
            number(options.hold_ms);
        else if (arg == "--timeout-ms")
            number(options.timeout_ms);
        else if (arg == "--cover")
            number(options.cover_percent);
        else {
            Probe probe;
            if (std::sscanf(arg.c_str(), "%d,%d", &probe.x, &probe.y) != 2) usage();
            options.probes.push_back(probe);
        }
    }
    if (options.probes.empty() || i + 1 >= argc) usage();
    options.command = argv + i + 1;
    return options;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The channel sums of the probe pixels as the screen shows them now; all requests go out before any reply
// is read, so this is one round trip.
std::optional<std::vector<int>> read_probes(xcb_connection_t* conn, xcb_window_t root,
                                            const std::vector<Probe>& probes) {
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const Probe& p : probes)
        cookies.push_back(xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(p.x),
                                        static_cast<std::int16_t>(p.y), 1, 1, ~0u));
    std::vector<int> sums;
    bool ok = true;
    for (auto cookie : cookies) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(conn, cookie, nullptr);
        if (!reply || xcb_get_image_data_length(reply) < 4) {
            ok = false;
        } else {
            const std::uint8_t* px = xcb_get_image_data(reply);  // blue, green, red, unused (24-bit depth)
            sums.push_back(px[0] + px[1] + px[2]);
        }
        std::free(reply);
    }
    if (!ok) return std::nullopt;
    return sums;
}

bool covers_screen(xcb_connection_t* conn, xcb_window_t window, const xcb_screen_t* screen, long percent) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    bool big = g && std::int64_t{g->width} * g->height * 100 >=
                        std::int64_t{screen->width_in_pixels} * screen->height_in_pixels * percent;
    std::free(g);
    return big;
}

void sleep_us(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// "ANON/FILE/SHMEM": the resident KiB of each kind of `pid`, as /proc/PID/status counts them.
std::string resident_kinds(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    long anon = -1, file = -1, shmem = -1;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            std::sscanf(line, "RssAnon: %ld", &anon);
            std::sscanf(line, "RssFile: %ld", &file);
            std::sscanf(line, "RssShmem: %ld", &shmem);
        }
        std::fclose(status);
    }
    return std::to_string(anon) + "/" + std::to_string(file) + "/" + std::to_string(shmem);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "first_paint_probe: cannot open the X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t root = screen->root;

    auto before = read_probes(conn, root, options.probes);
    if (!before) {
        std::fprintf(stderr, "first_paint_probe: cannot read the probe pixels\n");
        return 2;
    }
    for (std::size_t k = 0; k < options.probes.size(); ++k) {
        options.probes[k].before = (*before)[k];
        if ((*before)[k] < 3 * 80) {
            std::fprintf(stderr, "first_paint_probe: the desktop at %d,%d is too dark to see it dimmed\n",
                         options.probes[k].x, options.probes[k].y);
            return 2;
        }
    }
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &events);
    xcb_get_input_focus_reply_t* synced = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
    std::free(synced);  // the event mask is in force before the tool starts

    const Clock::time_point start = Clock::now();
    const auto started_unix_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    pid_t child = -1;
    if (int rc = posix_spawnp(&child, options.command[0], nullptr, nullptr, options.command, environ); rc != 0) {
        std::fprintf(stderr, "first_paint_probe: cannot start %s: %s\n", options.command[0], std::strerror(rc));
        return 2;
    }

    double mapped = -1, painted = -1, changed = -1, dim = 0;
    const int fd = xcb_get_file_descriptor(conn);
    int status = 0;
    bool ended = false;
    while (painted < 0) {
        if (ms_since(start) > options.timeout_ms || xcb_connection_has_error(conn)) break;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped < 0) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                double at = ms_since(start);
                if (covers_screen(conn, map->window, screen, options.cover_percent)) mapped = at;
            }
            std::free(event);
        }
        if (mapped < 0) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 5);  // events only: the tool has the processors to itself while it starts
            continue;
        }
        auto now = read_probes(conn, root, options.probes);
        double at = ms_since(start);
        if (!now) continue;
        bool all_dimmed = true;
        double ratios = 0;
        for (std::size_t k = 0; k < options.probes.size(); ++k) {
            double ratio = static_cast<double>((*now)[k]) / options.probes[k].before;
            if ((*now)[k] != options.probes[k].before && changed < 0) changed = at;
            all_dimmed = all_dimmed && ratio >= 0.10 && ratio <= 0.85;
            ratios += ratio;
        }
        if (all_dimmed) {
            painted = at;
            dim = ratios / static_cast<double>(options.probes.size());
        } else {
            sleep_us(options.poll_us);
        }
    }

    rusage usage{};
    std::string rss = "-1/-1/-1";
    if (!ended) {
        if (painted >= 0) sleep_us(options.hold_ms * 1000);
        rss = resident_kinds(child);
        kill(child, SIGTERM);
        for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
            if (waited == 500) kill(child, SIGKILL);
            sleep_us(10000);
        }
    }
    // The child is reaped above; its resources are those of this process's ended children.
    getrusage(RUSAGE_CHILDREN, &usage);

    std::printf("mapped_ms=%.1f painted_ms=%.1f changed_ms=%.1f dim=%.3f maxrss_kib=%ld started_unix_us=%lld rss=%s\n",
                mapped, painted, changed, dim, usage.ru_maxrss, static_cast<long long>(started_unix_us), rss.c_str());
    if (painted < 0)
        std::fprintf(stderr, "first_paint_probe: %s\n",
                     ended ? "the tool ended before its overlay was painted" : "no dimmed paint before the timeout");
    xcb_disconnect(conn);
    return painted >= 0 ? 0 : 1;
}
