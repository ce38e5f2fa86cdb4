// Plain X windows of one colour each, where the end-to-end tests ask for them: the windows that a click
// on the frozen screen selects.
//
//   solid_windows X,Y,WIDTH,HEIGHT,RRGGBB[,LEFT:RIGHT:TOP:BOTTOM] ...
//
// Creates the windows bottom to top in the order given, asks for exactly that position and size (as a
// user would, so that a window manager keeps them), maps them and prints one line per window, its id in
// decimal, once all of them are mapped; then keeps them up until standard input closes.
//
// A window given four edge widths draws its own frame, as GTK's client-side decorations do: a grey band
// of those widths (its shadow) around its colour, _GTK_FRAME_EXTENTS saying so, and no frame asked of a
// window manager (_MOTIF_WM_HINTS).
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t SHADOW_RGB = 0x404040;

struct Wanted {
    int x, y, width, height;
    std::uint32_t rgb;
    std::uint32_t shadow[4];  // left, right, top, bottom; all 0 for a plain window
};

bool parse(const char* text, Wanted& one) {
    unsigned rgb = 0;
    int used = 0;
    char end = 0;
    if (std::sscanf(text, "%d,%d,%d,%d,%6x%n", &one.x, &one.y, &one.width, &one.height, &rgb, &used) != 5) return false;
    const char* shadow = text + used;
    if (*shadow && std::sscanf(shadow, ",%u:%u:%u:%u%c", &one.shadow[0], &one.shadow[1], &one.shadow[2], &one.shadow[3],
                               &end) != 4)
        return false;
    one.rgb = rgb;
    return one.width > static_cast<int>(one.shadow[0] + one.shadow[1]) &&
           one.height > static_cast<int>(one.shadow[2] + one.shadow[3]);
}

xcb_atom_t atom(xcb_connection_t* conn, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Wanted> wanted;
    for (int i = 1; i < argc; ++i) {
        Wanted one{};
        if (!parse(argv[i], one)) {
            std::fprintf(stderr, "usage: solid_windows X,Y,WIDTH,HEIGHT,RRGGBB[,LEFT:RIGHT:TOP:BOTTOM] ...\n");
            return 2;
        }
        wanted.push_back(one);
    }
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "solid_windows: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;
    const xcb_atom_t pid_atom = atom(conn, "_NET_WM_PID");
    const xcb_atom_t shadow_atom = atom(conn, "_GTK_FRAME_EXTENTS");
    const xcb_atom_t motif_atom = atom(conn, "_MOTIF_WM_HINTS");
    std::vector<xcb_window_t> windows;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Wanted& s = wanted[i];
        const xcb_window_t window = xcb_generate_id(conn);
        const bool shadowed = s.shadow[0] || s.shadow[1] || s.shadow[2] || s.shadow[3];
        const std::uint32_t values[] = {shadowed ? SHADOW_RGB : s.rgb,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(s.x),
                          static_cast<std::int16_t>(s.y), static_cast<std::uint16_t>(s.width),
                          static_cast<std::uint16_t>(s.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_NORMAL_HINTS: USPosition | USSize | PPosition | PSize, then x, y, width, height.
        std::uint32_t hints[18] = {1 | 2 | 4 | 8, static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y),
                                   static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height)};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        const std::string name = "solid " + std::to_string(i);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (shadowed) {
            const xcb_window_t body = xcb_generate_id(conn);
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, body, window, static_cast<std::int16_t>(s.shadow[0]),
                              static_cast<std::int16_t>(s.shadow[2]),
                              static_cast<std::uint16_t>(s.width - s.shadow[0] - s.shadow[1]),
                              static_cast<std::uint16_t>(s.height - s.shadow[2] - s.shadow[3]), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &s.rgb);
            xcb_map_window(conn, body);
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, shadow_atom, XCB_ATOM_CARDINAL, 32, 4, s.shadow);
            // flags: decorations given; decorations: none.
            const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, motif_atom, motif_atom, 32, 5, motif);
        }
        xcb_map_window(conn, window);
        windows.push_back(window);
    }
    xcb_flush(conn);
    std::size_t mapped = 0;
    while (mapped < windows.size()) {
        xcb_generic_event_t* event = xcb_wait_for_event(conn);
        if (!event) return 1;
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) ++mapped;
        std::free(event);
    }
    for (xcb_window_t window : windows) std::printf("%u\n", window);
    std::fflush(stdout);
    // Until standard input closes: the X connection's events are read (and dropped) meanwhile.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(conn), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) std::free(event);
        if (xcb_connection_has_error(conn)) return 1;
    }
    xcb_disconnect(conn);
    return 0;
}
