// Watches a capture's first frames pixel by pixel: from a given start time, reads a few screen pixels
// every millisecond and follows the capture's frozen screen (the full-screen override-redirect window it
// maps before its toolkit is up), until that window has gone and some time more has passed. Can also
// drag with the left button through XTest while the frozen screen is up.
//
//   handover_probe [--press-ms N X,Y X,Y [--hold]] [--keys-ms N KEYS] [--grab-keyboard] [--after-ms N]
//                  [--timeout-ms N] X,Y [X,Y ...]
//
// Prints "ready" once it watches the server, then reads the start (CLOCK_MONOTONIC nanoseconds, the
// moment the capture was launched) from standard input. With --press-ms it presses at the first point
// N ms after the start or as soon as the frozen screen is up after that, moves to the second point and
// releases there, all while the frozen screen is up; with --hold it keeps the button down until the
// toolkit's overlay (a full-screen window that is not override-redirect) is mapped, then releases.
// With --keys-ms it types KEYS (comma-separated; each a key name, Escape, Return, KP_Enter or a letter,
// after "ctrl+" for Control held) N ms after the start or as soon as the frozen screen is up after that,
// after the press and its release when both are asked for. With --grab-keyboard it holds the keyboard
// (an active grab on the root) from before "ready" until the frozen screen has gone, as another
// client could. With --any-frame the first full-screen window mapped is the frozen screen even when
// it is not override-redirect (Wine leaves a popup over the whole screen to the window manager).
//
// Output, after the end: "frame_ms=A gone_ms=B overlay_ms=E press_ms=C press_on_frame=0|1 release_ms=D
// release_on_frame=0|1 keys_ms=F keys_on_frame=0|1" (-1: did not happen), then one line per reading: "MS FRAME RRGGBB
// RRGGBB ...", FRAME 1 while the frozen screen was mapped. Status 0, or 1 when the frozen screen never came or never
// went before the timeout, 2 on bad arguments.
#include <poll.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Point {
    int x = 0, y = 0;
};

struct Reading {
    double ms;
    bool frame;
    std::vector<std::uint32_t> pixels;
};

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: handover_probe [--press-ms N X,Y X,Y [--hold]] [--keys-ms N KEYS] [--grab-keyboard] "
                 "[--after-ms N] [--timeout-ms N] X,Y [X,Y ...]\n");
    std::exit(2);
}

Point point(const char* text) {
    Point p;
    if (std::sscanf(text, "%d,%d", &p.x, &p.y) != 2) usage();
    return p;
}

// Every pixel's 0xRRGGBB, one round trip: all requests go out before the first reply is read.
bool read_pixels(xcb_connection_t* conn, xcb_window_t root, const std::vector<Point>& points,
                 std::vector<std::uint32_t>& out) {
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const Point& p : points)
        cookies.push_back(xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(p.x),
                                        static_cast<std::int16_t>(p.y), 1, 1, ~0u));
    out.clear();
    bool ok = true;
    for (auto cookie : cookies) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(conn, cookie, nullptr);
        if (reply && xcb_get_image_data_length(reply) >= 4) {
            const std::uint8_t* px = xcb_get_image_data(reply);  // blue, green, red, unused
            out.push_back(std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0]);
        } else {
            ok = false;
        }
        std::free(reply);
    }
    return ok;
}

// The keysym of a key name of --keys-ms; 0 for a name it does not know.
std::uint32_t keysym_of(const std::string& name) {
    if (name == "Escape") return 0xff1b;
    if (name == "Return") return 0xff0d;
    if (name == "KP_Enter") return 0xff8d;
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<std::uint32_t>(name[0]);
    return 0;
}

// The first keycode whose first keysym is `keysym`; 0 when none is.
xcb_keycode_t keycode_of(xcb_connection_t* conn, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        conn,
        xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    xcb_keycode_t code = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int count = xcb_get_keyboard_mapping_keysyms_length(map);
        for (int at = 0; at < count && code == 0; at += map->keysyms_per_keycode)
            if (syms[at] == keysym)
                code = static_cast<xcb_keycode_t>(setup->min_keycode + at / map->keysyms_per_keycode);
    }
    std::free(map);
    return code;
}

struct Key {
    xcb_keycode_t code = 0;
    bool control = false;
};

std::vector<Key> parse_keys(xcb_connection_t* conn, const std::string& text) {
    std::vector<Key> keys;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        std::string name = text.substr(from, comma - from);
        Key key;
        if (name.rfind("ctrl+", 0) == 0) {
            key.control = true;
            name = name.substr(5);
        }
        key.code = keycode_of(conn, keysym_of(name));
        if (key.code == 0) {
            std::fprintf(stderr, "handover_probe: no key %s\n", name.c_str());
            std::exit(2);
        }
        keys.push_back(key);
        from = comma + 1;
    }
    return keys;
}

void fake(xcb_connection_t* conn, xcb_window_t root, std::uint8_t type, std::uint8_t detail, Point at) {
    if (type == XCB_MOTION_NOTIFY)
        xcb_test_fake_input(conn, type, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(at.x),
                            static_cast<std::int16_t>(at.y), XCB_NONE);
    else
        xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, root, 0, 0, XCB_NONE);
    xcb_flush(conn);
}

}  // namespace

int main(int argc, char** argv) {
    long press_ms = -1, keys_at_ms = -1, after_ms = 500, timeout_ms = 60000;
    bool hold = false, grab_keyboard = false, any_frame = false;
    std::string keys_text;
    Point press_at, release_at;
    std::vector<Point> points;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--press-ms" && i + 3 < argc) {
            press_ms = std::strtol(argv[++i], nullptr, 10);
            press_at = point(argv[++i]);
            release_at = point(argv[++i]);
        } else if (arg == "--hold") {
            hold = true;
        } else if (arg == "--keys-ms" && i + 2 < argc) {
            keys_at_ms = std::strtol(argv[++i], nullptr, 10);
            keys_text = argv[++i];
        } else if (arg == "--any-frame") {
            any_frame = true;
        } else if (arg == "--grab-keyboard") {
            grab_keyboard = true;
        } else if (arg == "--after-ms" && i + 1 < argc) {
            after_ms = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--timeout-ms" && i + 1 < argc) {
            timeout_ms = std::strtol(argv[++i], nullptr, 10);
        } else {
            points.push_back(point(argv[i]));
        }
    }
    if (points.empty()) usage();

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "handover_probe: cannot open the X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t root = screen->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    const std::vector<Key> keys = keys_at_ms >= 0 ? parse_keys(conn, keys_text) : std::vector<Key>{};
    const xcb_keycode_t control = keys_at_ms >= 0 ? keycode_of(conn, 0xffe3) : 0;  // Control_L
    bool keyboard_held = false;
    if (grab_keyboard) {
        xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
            conn, xcb_grab_keyboard(conn, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        keyboard_held = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        if (!keyboard_held) {
            std::fprintf(stderr, "handover_probe: cannot grab the keyboard\n");
            return 2;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    long long start_ns = 0;
    if (std::scanf("%lld", &start_ns) != 1) usage();
    const auto ms_now = [start_ns] { return static_cast<double>(now_ns() - start_ns) / 1e6; };

    xcb_window_t frame = XCB_NONE;
    double frame_ms = -1, gone_ms = -1, overlay_ms = -1, pressed_ms = -1, released_ms = -1, keys_ms = -1;
    bool press_on_frame = false, release_on_frame = false, keys_on_frame = false;
    std::vector<Reading> readings;
    for (;;) {
        const double at = ms_now();
        if (at > timeout_ms || (gone_ms >= 0 && at > gone_ms + after_ms && (!hold || released_ms >= 0))) break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Its size from here: a frozen screen that goes at once is gone before it could be asked.
                auto* made = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (made->override_redirect && made->width >= screen->width_in_pixels &&
                    made->height >= screen->height_in_pixels && frame == XCB_NONE)
                    frame = made->window;
            } else if (type == XCB_MAP_NOTIFY && (frame_ms < 0 || overlay_ms < 0)) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (frame == XCB_NONE && (map->override_redirect || any_frame)) {
                    // Made smaller and then resized, or left to the window manager (as Wine does with a
                    // popup over the whole screen): known by its size when mapped.
                    xcb_get_geometry_reply_t* g =
                        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, map->window), nullptr);
                    if (g && g->width >= screen->width_in_pixels && g->height >= screen->height_in_pixels)
                        frame = map->window;
                    std::free(g);
                }
                if (map->window == frame && frame_ms < 0) {
                    frame_ms = ms_now();
                } else if (!map->override_redirect && overlay_ms < 0) {
                    xcb_get_geometry_reply_t* g =
                        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, map->window), nullptr);
                    if (g && g->width >= screen->width_in_pixels && g->height >= screen->height_in_pixels)
                        overlay_ms = ms_now();
                    std::free(g);
                }
            } else if ((type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) && frame != XCB_NONE && gone_ms < 0) {
                const xcb_window_t window = type == XCB_UNMAP_NOTIFY
                                                ? reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window
                                                : reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                if (window == frame) gone_ms = ms_now();
            }
            std::free(event);
        }
        const bool frame_up = frame_ms >= 0 && gone_ms < 0;
        if (press_ms >= 0 && pressed_ms < 0 && frame_up && at >= press_ms) {
            fake(conn, root, XCB_MOTION_NOTIFY, 0, press_at);
            fake(conn, root, XCB_BUTTON_PRESS, 1, press_at);
            pressed_ms = ms_now();
            press_on_frame = true;
            // Halfway, then the end: the selection follows moves, not the release.
            fake(conn, root, XCB_MOTION_NOTIFY, 0, {(press_at.x + release_at.x) / 2, (press_at.y + release_at.y) / 2});
            fake(conn, root, XCB_MOTION_NOTIFY, 0, release_at);
            if (!hold) {
                fake(conn, root, XCB_BUTTON_RELEASE, 1, release_at);
                released_ms = ms_now();
                std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
                release_on_frame = gone_ms < 0;
            }
        } else if (hold && pressed_ms >= 0 && released_ms < 0 && overlay_ms >= 0 && at > overlay_ms + 100) {
            // On the overlay now: a last move, then the release.
            fake(conn, root, XCB_MOTION_NOTIFY, 0, {release_at.x + 1, release_at.y + 1});
            fake(conn, root, XCB_MOTION_NOTIFY, 0, release_at);
            fake(conn, root, XCB_BUTTON_RELEASE, 1, release_at);
            released_ms = ms_now();
            release_on_frame = gone_ms < 0;
        }
        const bool press_done = press_ms < 0 || released_ms >= 0;
        if (keys_at_ms >= 0 && keys_ms < 0 && frame_up && at >= keys_at_ms && press_done) {
            for (const Key& key : keys) {
                if (key.control) fake(conn, root, XCB_KEY_PRESS, control, {});
                fake(conn, root, XCB_KEY_PRESS, key.code, {});
                fake(conn, root, XCB_KEY_RELEASE, key.code, {});
                if (key.control) fake(conn, root, XCB_KEY_RELEASE, control, {});
            }
            keys_ms = ms_now();
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
            keys_on_frame = gone_ms < 0;
        }
        if (keyboard_held && gone_ms >= 0) {
            xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
            xcb_flush(conn);
            keyboard_held = false;
        }
        Reading reading{ms_now(), frame_up, {}};
        if (read_pixels(conn, root, points, reading.pixels)) readings.push_back(std::move(reading));
        if (xcb_connection_has_error(conn)) break;
        timespec pause{0, 1'000'000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    if (hold && pressed_ms >= 0 && released_ms < 0) fake(conn, root, XCB_BUTTON_RELEASE, 1, release_at);

    std::printf(
        "frame_ms=%.1f gone_ms=%.1f overlay_ms=%.1f press_ms=%.1f press_on_frame=%d release_ms=%.1f "
        "release_on_frame=%d keys_ms=%.1f keys_on_frame=%d\n",
        frame_ms, gone_ms, overlay_ms, pressed_ms, press_on_frame ? 1 : 0, released_ms, release_on_frame ? 1 : 0,
        keys_ms, keys_on_frame ? 1 : 0);
    for (const Reading& r : readings) {
        std::printf("%.1f %d", r.ms, r.frame ? 1 : 0);
        for (std::uint32_t p : r.pixels) std::printf(" %06x", p);
        std::printf("\n");
    }
    xcb_disconnect(conn);
    return frame_ms >= 0 && gone_ms >= 0 ? 0 : 1;
}
