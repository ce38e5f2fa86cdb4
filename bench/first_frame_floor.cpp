// The floor under any overlay's first frame on X11: what a program without a toolkit needs to put the
// dimmed frozen desktop on the screen, with no pixel crossing to the client. One CopyArea of the root
// (including the windows on it) into a pixmap freezes the moment in one request; an XRender fill of black
// at the overlay's alpha dims it in the server; a full-screen override-redirect window shows it as its
// background. Then it waits to be ended, as a screenshot tool would wait for the user.
//
//   first_frame_floor        (on $DISPLAY; first_paint_probe starts it and ends it with SIGTERM)
//
// Status 1 with a line on standard error when the display, the RENDER extension or a request fails.
#include <signal.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint16_t DIM_ALPHA = 105;  // the capture overlay's dimming, out of 255

template <typename T>
struct Reply {
    T* p;
    ~Reply() { std::free(p); }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "first_frame_floor: %s\n", what);
    std::exit(1);
}

// The RENDER picture format of the root window's visual.
xcb_render_pictformat_t format_of(xcb_connection_t* conn, xcb_visualid_t visual) {
    Reply<xcb_render_query_pict_formats_reply_t> formats{
        xcb_render_query_pict_formats_reply(conn, xcb_render_query_pict_formats(conn), nullptr)};
    if (!formats.p) fail("the X server has no RENDER extension");
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.p); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == visual) return v.data->format;
    fail("no RENDER format for the root visual");
}

}  // namespace

int main() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) fail("cannot open the X display");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const std::uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
    const xcb_render_pictformat_t format = format_of(conn, screen->root_visual);

    const xcb_pixmap_t frame = xcb_generate_id(conn);
    xcb_create_pixmap(conn, screen->root_depth, frame, screen->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    const std::uint32_t include_inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(conn, gc, frame, XCB_GC_SUBWINDOW_MODE, &include_inferiors);
    xcb_copy_area(conn, screen->root, frame, gc, 0, 0, 0, 0, w, h);

    const xcb_render_picture_t picture = xcb_generate_id(conn);
    xcb_render_create_picture(conn, picture, frame, format, 0, nullptr);
    const xcb_render_color_t dim{0, 0, 0, static_cast<std::uint16_t>(DIM_ALPHA * 257)};
    const xcb_rectangle_t all{0, 0, w, h};
    xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_OVER, picture, dim, 1, &all);

    const xcb_window_t window = xcb_generate_id(conn);
    const std::uint32_t values[] = {frame, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_void_cookie_t mapped = xcb_map_window_checked(conn, window);
    if (xcb_generic_error_t* error = xcb_request_check(conn, mapped)) {
        std::fprintf(stderr, "first_frame_floor: X error %d\n", error->error_code);
        return 1;
    }
    // Shown; the probe ends it.
    signal(SIGTERM, [](int) { _exit(0); });
    for (;;) pause();
}
