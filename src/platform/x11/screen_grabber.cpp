// X11 screen grabber. A grab is one moment of the screen: the X server is grabbed, so that no other
// client's request runs, only while the rows are read, and let go before anything else is done with them.
// The rows come through a few small MIT-SHM segments that stay attached from grab to grab, and are copied
// into the image's own memory while the server fills the next segment; plain GetImage requests when
// shared memory is not to be had. The primary monitor comes from the RandR 1.5 monitor list; desktop
// coordinates are root coordinates shifted so that it sits at (0, 0).
//
// The capture's frozen screen never crosses to the client before it is shown: one CopyArea of the root
// (the windows on it included) into a pixmap is one request, so one moment without a server grab; a copy
// of that is darkened with an XRender fill and is the background of a full-screen override-redirect
// window. The overlay later reads the undarkened pixmap through the same strips as a grab.
#include "platform/screen_grabber.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/xcb_support.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace lumicrop::platform {

namespace {

std::string x_error_text(const char* what, const xcb_generic_error_t* err) {
    if (!err) return std::string(what) + " failed (the X connection broke)";
    return std::string(what) + " failed (X error " + std::to_string(err->error_code) + ")";
}

// The shared segments: strips of this many bytes, this many in flight. Fresh pages cost these machines
// far more than round trips (bench/README.md), so the segments are small and reused, and each strip is
// copied out while the server fills the others.
constexpr std::size_t SEGMENT_BYTES = 256 * 1024;
constexpr int SEGMENT_COUNT = 4;
// Strips of the plain requests: all are sent at once, so their size only bounds each reply's buffer.
constexpr std::size_t PLAIN_STRIP_BYTES = 1024 * 1024;

constexpr std::size_t HUGE_PAGE_BYTES = 2 * 1024 * 1024;

// Private memory for a grab's pixels, made resident before the grab in as few page faults as the kernel
// allows (huge pages where it offers them): a page fault per 4 KiB costs far more than the copy.
class MappedMemory final : public PixelMemory {
public:
    static std::unique_ptr<MappedMemory> allocate(std::size_t size) {
        const bool huge = size >= HUGE_PAGE_BYTES / 2;
        const std::size_t length = huge ? (size + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES : size;
        const std::size_t mapped = huge ? length + HUGE_PAGE_BYTES : length;
        void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        auto* data = static_cast<std::uint8_t*>(base);
        if (huge) {
            auto address = reinterpret_cast<std::uintptr_t>(base);
            data += (HUGE_PAGE_BYTES - address % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES;
            ::madvise(data, length, MADV_HUGEPAGE);
        }
        // Without it (older kernels) the pages come one fault at a time during the copy.
        ::madvise(data, length, MADV_POPULATE_WRITE);
        return std::unique_ptr<MappedMemory>(new MappedMemory(base, mapped, data, size));
    }
    ~MappedMemory() override { ::munmap(base_, mapped_); }
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;

    std::uint8_t* data() override { return data_; }
    std::size_t size() const override { return size_; }

private:
    MappedMemory(void* base, std::size_t mapped, std::uint8_t* data, std::size_t size)
        : base_(base), mapped_(mapped), data_(data), size_(size) {}

    void* base_;
    std::size_t mapped_;
    std::uint8_t* data_;
    std::size_t size_;
};

// A SysV segment attached on both sides. Marked for removal once the server has it, so it goes away
// with the process whatever happens; the server lets go of it when the connection closes.
class ShmSegment {
public:
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment() {
        if (addr_) ::shmdt(addr_);
        if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
    }

    // Creates the segment on this side and asks the server to attach it; the answer comes with confirm().
    bool create(xcb_connection_t* conn) {
        id_ = ::shmget(IPC_PRIVATE, SEGMENT_BYTES, IPC_CREAT | 0600);
        if (id_ < 0) return false;
        void* addr = ::shmat(id_, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) return false;
        addr_ = static_cast<std::uint8_t*>(addr);
        ::madvise(addr_, SEGMENT_BYTES, MADV_POPULATE_WRITE);
        seg_ = xcb_generate_id(conn);
        attach_ = xcb_shm_attach_checked(conn, seg_, static_cast<std::uint32_t>(id_), 0);
        return true;
    }
    bool confirm(xcb_connection_t* conn) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(conn, attach_));
        ::shmctl(id_, IPC_RMID, nullptr);
        id_ = -1;
        return !error;
    }

    xcb_shm_seg_t seg() const { return seg_; }
    const std::uint8_t* data() const { return addr_; }
    // How much of the segment the server has written since it was attached: its pages are its own now.
    std::size_t warmed = 0;

private:
    int id_ = -1;
    std::uint8_t* addr_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    xcb_void_cookie_t attach_{};
};

// Holds the X server, so that it runs no other client's requests, until release() or the end of scope.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* conn) : conn_(conn) { xcb_grab_server(conn); }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
    ~ServerGrab() { release(); }

    void release() {
        if (!conn_) return;
        xcb_ungrab_server(conn_);
        xcb_flush(conn_);
        conn_ = nullptr;
    }

private:
    xcb_connection_t* conn_;
};

class XcbGrabber final : public ScreenGrabber {
public:
    bool connect(std::string& error) {
        int screen_number = 0;
        conn_.reset(xcb_connect(nullptr, &screen_number));
        if (xcb_connection_has_error(conn_.get())) {
            error = "cannot open the X display" + display_name();
            return false;
        }
        xcb_connection_t* conn = conn_.get();
        const xcb_setup_t* setup = xcb_get_setup(conn);
        const xcb_screen_t* screen = screen_of(conn, screen_number);
        if (!screen) {
            error = "the X display has no screen " + std::to_string(screen_number);
            return false;
        }
        root_ = screen->root;
        root_depth_ = screen->root_depth;
        root_visual_ = screen->root_visual;
        if (!check_pixel_format(setup, screen->root_depth, error)) return false;

        // Ask everything at once, then collect the answers.
        auto shm_cookie = xcb_shm_query_version(conn);
        auto randr_cookie = xcb_randr_query_version(conn, 1, 5);
        XcbReply<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(conn, shm_cookie, nullptr));
        XcbReply<xcb_randr_query_version_reply_t> randr(xcb_randr_query_version_reply(conn, randr_cookie, nullptr));
        // LUMICROP_NO_SHM forces the plain requests, as a remote display would.
        have_shm_ = shm != nullptr && std::getenv("LUMICROP_NO_SHM") == nullptr;

        Rect screen_rect{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        Rect primary = screen_rect;
        if (randr && (randr->major_version > 1 || randr->minor_version >= 5))
            read_monitors(monitors_, primary);
        else if (randr && randr->minor_version >= 3)
            read_primary_output(primary);
        if (monitors_.empty()) monitors_.push_back({"screen", primary, true});

        std::vector<Rect> rects;
        for (const Monitor& m : monitors_) rects.push_back(m.rect);
        Rect bounds = bounding_rect(rects);
        origin_x_ = primary.left;
        origin_y_ = primary.top;
        primary_ = {0, 0, primary.width, primary.height};
        virtual_ = {bounds.left - origin_x_, bounds.top - origin_y_, bounds.width, bounds.height};
        for (Monitor& m : monitors_) {
            m.rect.left -= origin_x_;
            m.rect.top -= origin_y_;
        }
        return true;
    }

    Rect virtual_screen() const override { return virtual_; }
    Rect primary_monitor() const override { return primary_; }
    std::vector<Monitor> monitors() const override { return monitors_; }
    DesktopOrigin desktop_origin() const override { return {origin_x_, origin_y_}; }

    bool grab(const Rect& area, BgrxImage& image, std::string& error) override {
        std::unique_ptr<PixelMemory> memory = image.take_memory();
        if (area.width <= 0 || area.height <= 0) {
            error = "nothing to grab";
            return false;
        }
        const std::size_t stride = static_cast<std::size_t>(area.width) * 4;
        const std::size_t bytes = stride * static_cast<std::size_t>(area.height);
        if (!memory || memory->size() < bytes) {
            memory.reset();  // before the new one: the two need not exist at once
            memory = MappedMemory::allocate(bytes);
            if (!memory) {
                error = "no memory for a " + std::to_string(area.width) + "x" + std::to_string(area.height) + " grab";
                return false;
            }
        }
        const Rect root_area{area.left + origin_x_, area.top + origin_y_, area.width, area.height};
        const bool ok = read_drawable(root_, root_area, true, memory->data(), stride, error);
        if (ok) image = BgrxImage(std::move(memory), area.width, area.height, stride);
        return ok;
    }

    std::unique_ptr<FrozenScreen> freeze(int dim_alpha, std::string& error) override;

    // Reads `area` of `drawable` into `out`; `hold` keeps other clients out meanwhile (a window changes,
    // a pixmap of ours does not).
    bool read_drawable(xcb_drawable_t drawable, const Rect& area, bool hold, std::uint8_t* out, std::size_t stride,
                       std::string& error) {
        return have_shm_ && attach_segments() ? grab_shm(drawable, area, hold, out, stride, error)
                                              : grab_plain(drawable, area, hold, out, stride, error);
    }

    // Detaches the shared segments, once no more grabs are to come on this connection.
    void release_segments() { segments_.clear(); }

    xcb_connection_t* connection() const { return conn_.get(); }
    xcb_window_t root() const { return root_; }
    std::uint8_t root_depth() const { return root_depth_; }
    xcb_visualid_t root_visual() const { return root_visual_; }
    Rect root_rect(const Rect& desktop) const {
        return {desktop.left + origin_x_, desktop.top + origin_y_, desktop.width, desktop.height};
    }
    int origin_x() const { return origin_x_; }
    int origin_y() const { return origin_y_; }

private:
    static std::string display_name() {
        const char* d = std::getenv("DISPLAY");
        return d && *d ? std::string(" ") + d : std::string(" (DISPLAY is not set)");
    }

    bool check_pixel_format(const xcb_setup_t* setup, std::uint8_t depth, std::string& error) {
        bool ok = false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == depth) ok = it.data->bits_per_pixel == 32;
        if (!ok || (depth != 24 && depth != 32) || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            error = "unsupported X screen format (depth " + std::to_string(depth) + ")";
            return false;
        }
        return true;
    }

    // The RandR 1.5 monitors in root coordinates, with their names; `primary` is the one marked so.
    void read_monitors(std::vector<Monitor>& monitors, Rect& primary) {
        xcb_connection_t* conn = conn_.get();
        XcbReply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root_, 1), nullptr));
        if (!reply) return;
        std::vector<xcb_get_atom_name_cookie_t> names;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            Rect r{m->x, m->y, m->width, m->height};
            if (r.width <= 0 || r.height <= 0) continue;
            monitors.push_back({{}, r, m->primary != 0});
            names.push_back(xcb_get_atom_name(conn, m->name));
        }
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(conn, names[i], nullptr));
            if (name)
                monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                                        static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        if (monitors.empty()) return;
        // Exactly one primary: the first one marked, else the first one listed.
        auto marked = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
        if (marked == monitors.end()) marked = monitors.begin();
        primary = marked->rect;
        for (auto it = monitors.begin(); it != monitors.end(); ++it) it->primary = it == marked;
    }

    void read_primary_output(Rect& primary) {
        xcb_connection_t* conn = conn_.get();
        XcbReply<xcb_randr_get_output_primary_reply_t> out(
            xcb_randr_get_output_primary_reply(conn, xcb_randr_get_output_primary(conn, root_), nullptr));
        if (!out || out->output == XCB_NONE) return;
        XcbReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            conn, xcb_randr_get_output_info(conn, out->output, XCB_CURRENT_TIME), nullptr));
        if (!info || info->crtc == XCB_NONE) return;
        XcbReply<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(conn, xcb_randr_get_crtc_info(conn, info->crtc, XCB_CURRENT_TIME), nullptr));
        if (crtc && crtc->width > 0 && crtc->height > 0) primary = {crtc->x, crtc->y, crtc->width, crtc->height};
    }

    // The shared segments, made at the first grab and kept. False when the server cannot use them (a
    // remote display, a sandbox): the plain requests serve from then on.
    bool attach_segments() {
        if (!segments_.empty()) return true;
        xcb_connection_t* conn = conn_.get();
        std::vector<std::unique_ptr<ShmSegment>> segments;
        bool ok = true;
        for (int i = 0; ok && i < SEGMENT_COUNT; ++i) {
            segments.push_back(std::make_unique<ShmSegment>());
            ok = segments.back()->create(conn);
            if (!ok) segments.pop_back();
        }
        for (auto& segment : segments) ok = segment->confirm(conn) && ok;
        if (!ok) {
            have_shm_ = false;
            return false;
        }
        segments_ = std::move(segments);
        return true;
    }

    // Strips through the segments under a server grab, SEGMENT_COUNT requests in flight: while the
    // server fills the others, the strip that arrived is copied out and its segment asked for again. The
    // release goes right behind the last request, so the server is held for the copying alone.
    bool grab_shm(xcb_drawable_t drawable, const Rect& area, bool hold, std::uint8_t* out, std::size_t stride,
                  std::string& error) {
        xcb_connection_t* conn = conn_.get();
        const int strip_rows = static_cast<int>(std::max<std::size_t>(1, SEGMENT_BYTES / stride));
        const int strips = (area.height + strip_rows - 1) / strip_rows;
        const int in_flight = std::min(strips, static_cast<int>(segments_.size()));
        auto rows_of = [&](int strip) { return std::min(strip_rows, area.height - strip * strip_rows); };
        auto request = [&](int strip) {
            return xcb_shm_get_image(conn, drawable, static_cast<std::int16_t>(area.left),
                                     static_cast<std::int16_t>(area.top + strip * strip_rows),
                                     static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(rows_of(strip)),
                                     ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segments_[strip % in_flight]->seg(), 0);
        };

        // The server's first write to a page of a segment costs it a page fault, many times the copy:
        // the segments are written once before the grab, so that faults never lengthen the hold.
        std::vector<xcb_shm_get_image_cookie_t> warm_ups;
        for (int i = 0; i < in_flight; ++i) {
            std::size_t strip_bytes = stride * static_cast<std::size_t>(rows_of(i));
            if (segments_[i]->warmed >= strip_bytes) continue;
            warm_ups.push_back(request(i));
            segments_[i]->warmed = strip_bytes;
        }

        std::optional<ServerGrab> held;
        if (hold) held.emplace(conn);
        std::array<xcb_shm_get_image_cookie_t, SEGMENT_COUNT> pending{};
        int sent = 0;
        auto send_next = [&] {
            pending[sent % in_flight] = request(sent);
            if (++sent == strips && held) held->release();  // flushes
        };
        while (sent < in_flight) send_next();
        xcb_flush(conn);
        for (auto cookie : warm_ups) xcb_discard_reply(conn, cookie.sequence);

        for (int strip = 0; strip < strips; ++strip) {
            xcb_generic_error_t* raw_error = nullptr;
            XcbReply<xcb_shm_get_image_reply_t> reply(
                xcb_shm_get_image_reply(conn, pending[strip % in_flight], &raw_error));
            XcbReply<xcb_generic_error_t> err(raw_error);
            const std::size_t strip_bytes = stride * static_cast<std::size_t>(rows_of(strip));
            if (!reply || reply->size < strip_bytes) {
                error = reply ? "grabbing the screen: the X server sent too few pixels"
                              : x_error_text("grabbing the screen", err.get());
                for (int later = strip + 1; later < sent; ++later)
                    xcb_discard_reply(conn, pending[later % in_flight].sequence);
                return false;
            }
            std::memcpy(out + static_cast<std::size_t>(strip) * strip_rows * stride,
                        segments_[strip % in_flight]->data(), strip_bytes);
            if (sent < strips) {
                send_next();
                xcb_flush(conn);
            }
        }
        return true;
    }

    // Plain GetImage: every request sent at once under the grab, the release right behind them, so that
    // the server is held only while it makes the replies.
    bool grab_plain(xcb_drawable_t drawable, const Rect& area, bool hold, std::uint8_t* out, std::size_t stride,
                    std::string& error) {
        xcb_connection_t* conn = conn_.get();
        const int strip_rows = static_cast<int>(std::max<std::size_t>(1, PLAIN_STRIP_BYTES / stride));
        std::vector<xcb_get_image_cookie_t> cookies;
        {
            std::optional<ServerGrab> held;
            if (hold) held.emplace(conn);
            for (int y = 0; y < area.height; y += strip_rows)
                cookies.push_back(
                    xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.left),
                                  static_cast<std::int16_t>(area.top + y), static_cast<std::uint16_t>(area.width),
                                  static_cast<std::uint16_t>(std::min(strip_rows, area.height - y)), ~0u));
        }
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const int y = static_cast<int>(i) * strip_rows;
            const std::size_t strip_bytes = stride * static_cast<std::size_t>(std::min(strip_rows, area.height - y));
            xcb_generic_error_t* raw_error = nullptr;
            XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(conn, cookies[i], &raw_error));
            XcbReply<xcb_generic_error_t> err(raw_error);
            if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < strip_bytes) {
                error = reply ? "grabbing the screen: the X server sent too few pixels"
                              : x_error_text("grabbing the screen", err.get());
                for (std::size_t later = i + 1; later < cookies.size(); ++later)
                    xcb_discard_reply(conn, cookies[later].sequence);
                return false;
            }
            std::memcpy(out + static_cast<std::size_t>(y) * stride, xcb_get_image_data(reply.get()), strip_bytes);
        }
        return true;
    }

    XcbConnection conn_;  // first, so that it closes after the segments are gone
    std::vector<std::unique_ptr<ShmSegment>> segments_;
    xcb_window_t root_ = 0;
    std::uint8_t root_depth_ = 0;
    xcb_visualid_t root_visual_ = 0;
    bool have_shm_ = false;
    int origin_x_ = 0, origin_y_ = 0;
    Rect primary_, virtual_;
    std::vector<Monitor> monitors_;  // desktop coordinates
};

// The RENDER picture format of `visual`; 0 when the server has no RENDER or no format for it.
xcb_render_pictformat_t render_format_of(xcb_connection_t* conn, xcb_visualid_t visual) {
    XcbReply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(conn, xcb_render_query_pict_formats(conn), nullptr));
    if (!formats) return 0;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == visual) return v.data->format;
    return 0;
}

// Keysyms (X11/keysymdef.h).
constexpr xcb_keysym_t XK_ESCAPE = 0xff1b, XK_RETURN = 0xff0d, XK_KP_ENTER = 0xff8d;

constexpr std::uint16_t XC_CROSSHAIR = 34;  // the cursor font's crosshair, as the overlay's cross cursor falls
                                            // back to without a cursor theme

// The frozen screen on the grabber's connection: the pixmap of the moment, its darkened copy as the
// background of an override-redirect window over the virtual screen, and the window's pointer events.
class XcbFrozenScreen final : public FrozenScreen {
public:
    explicit XcbFrozenScreen(XcbGrabber& grabber) : grabber_(grabber) {}
    ~XcbFrozenScreen() override { close(); }

    bool show(int dim_alpha, std::string& error) {
        xcb_connection_t* conn = grabber_.connection();
        area_ = grabber_.virtual_screen();
        const Rect root_area = grabber_.root_rect(area_);
        const xcb_render_pictformat_t format = render_format_of(conn, grabber_.root_visual());
        if (!format) {
            error = "the X server has no RENDER format for the screen";
            return false;
        }
        const auto w = static_cast<std::uint16_t>(area_.width), h = static_cast<std::uint16_t>(area_.height);
        const xcb_window_t root = grabber_.root();
        frozen_ = xcb_generate_id(conn);
        auto made = xcb_create_pixmap_checked(conn, grabber_.root_depth(), frozen_, root, w, h);
        dimmed_ = xcb_generate_id(conn);
        auto made_dimmed = xcb_create_pixmap_checked(conn, grabber_.root_depth(), dimmed_, root, w, h);
        const xcb_gcontext_t gc = xcb_generate_id(conn);
        const std::uint32_t gc_values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        xcb_create_gc(conn, gc, frozen_, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, gc_values);
        // The moment: one request.
        xcb_copy_area(conn, root, frozen_, gc, static_cast<std::int16_t>(root_area.left),
                      static_cast<std::int16_t>(root_area.top), 0, 0, w, h);
        xcb_copy_area(conn, frozen_, dimmed_, gc, 0, 0, 0, 0, w, h);
        xcb_free_gc(conn, gc);
        const xcb_render_picture_t picture = xcb_generate_id(conn);
        xcb_render_create_picture(conn, picture, dimmed_, format, 0, nullptr);
        const xcb_render_color_t black{0, 0, 0, static_cast<std::uint16_t>(dim_alpha * 257)};
        const xcb_rectangle_t all{0, 0, w, h};
        xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_OVER, picture, black, 1, &all);
        xcb_render_free_picture(conn, picture);

        const xcb_font_t font = xcb_generate_id(conn);
        xcb_open_font(conn, font, 6, "cursor");
        const xcb_cursor_t cursor = xcb_generate_id(conn);
        xcb_create_glyph_cursor(conn, cursor, font, font, XC_CROSSHAIR, XC_CROSSHAIR + 1, 0, 0, 0, 0xffff, 0xffff,
                                0xffff);
        xcb_close_font(conn, font);

        window_ = xcb_generate_id(conn);
        // The pointer's and the keyboard's events come to this connection, read at the hand-over.
        const std::uint32_t values[] = {dimmed_, 1,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_BUTTON_1_MOTION | XCB_EVENT_MASK_KEY_PRESS,
                                        cursor};
        auto created = xcb_create_window_checked(
            conn, XCB_COPY_FROM_PARENT, window_, root, static_cast<std::int16_t>(root_area.left),
            static_cast<std::int16_t>(root_area.top), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
        xcb_free_cursor(conn, cursor);
        auto mapped = xcb_map_window_checked(conn, window_);
        // An override-redirect window gets no focus from a window manager: the keys are taken by a grab.
        auto grabbed = xcb_grab_keyboard(conn, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        for (auto cookie : {made, made_dimmed, created, mapped}) {
            XcbReply<xcb_generic_error_t> failed(xcb_request_check(conn, cookie));
            if (failed) {
                xcb_discard_reply(conn, grabbed.sequence);
                error = x_error_text("showing the frozen screen", failed.get());
                close();
                return false;
            }
        }
        XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(conn, grabbed, nullptr));
        if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) {
            // Another client holds the keyboard (a key of the shell's hotkey still down, say): the focus
            // brings the keys here once it lets go. Destroying the window gives the focus back to the
            // root, where keys go to the window under the pointer, the overlay's.
            xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
            xcb_flush(conn);
            keyboard_note_ = "the keyboard is grabbed by another client (status " +
                             std::to_string(grab ? grab->status : -1) + "); the frozen screen took the focus";
        }
        return true;
    }

    std::string keyboard_note() const override { return keyboard_note_; }

    Rect area() const override { return area_; }

    bool read(std::uint8_t* rows, std::size_t stride, std::string& error) override {
        if (!frozen_) {
            error = "the frozen screen is gone";
            return false;
        }
        if (!grabber_.read_drawable(frozen_, {0, 0, area_.width, area_.height}, false, rows, stride, error))
            return false;
        // The window shows the darkened copy: the frozen pixels themselves are not needed again, nor the
        // segments they came through.
        grabber_.release_segments();
        xcb_free_pixmap(grabber_.connection(), frozen_);
        xcb_flush(grabber_.connection());
        frozen_ = 0;
        return true;
    }

    std::optional<EarlyPress> press() override {
        read_events();
        return press_;
    }

    std::vector<EarlyKey> take_keys() override {
        read_events();
        return std::exchange(keys_, {});
    }

    void close() override {
        xcb_connection_t* conn = grabber_.connection();
        // Lets go of the pointer, if a press holds it, and of the keyboard.
        if (window_) xcb_destroy_window(conn, window_);
        for (xcb_pixmap_t pixmap : {frozen_, dimmed_})
            if (pixmap) xcb_free_pixmap(conn, pixmap);
        if (window_ || frozen_ || dimmed_) xcb_flush(conn);
        window_ = frozen_ = dimmed_ = 0;
    }

private:
    void read_events() {
        if (!window_) return;
        xcb_connection_t* conn = grabber_.connection();
        // Every event the window got until now is in the queue after this round trip.
        XcbReply<xcb_get_input_focus_reply_t> synced(
            xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(conn)}) {
            switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
                if (std::optional<EarlyKey> key = early_key(e->detail, e->state)) keys_.push_back(*key);
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
                if (e->event != window_ || e->detail != 1 || press_) break;
                const int x = e->root_x - grabber_.origin_x(), y = e->root_y - grabber_.origin_y();
                press_ = EarlyPress{x, y, x, y, false};
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event.get());
                if (!press_ || press_->released || e->event != window_) break;
                press_->last_x = e->root_x - grabber_.origin_x();
                press_->last_y = e->root_y - grabber_.origin_y();
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* e = reinterpret_cast<const xcb_button_release_event_t*>(event.get());
                if (!press_ || press_->released || e->event != window_ || e->detail != 1) break;
                press_->last_x = e->root_x - grabber_.origin_x();
                press_->last_y = e->root_y - grabber_.origin_y();
                press_->released = true;
                break;
            }
            default: break;
            }
        }
    }

    // The key of `code` as the overlay knows it, from the keyboard's first keysym for the code (read
    // at the first key); none for a key the overlay does not act on.
    std::optional<EarlyKey> early_key(xcb_keycode_t code, std::uint16_t state) {
        xcb_connection_t* conn = grabber_.connection();
        const xcb_setup_t* setup = xcb_get_setup(conn);
        if (!keyboard_)
            keyboard_.reset(xcb_get_keyboard_mapping_reply(
                conn,
                xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                         static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
                nullptr));
        if (!keyboard_ || code < setup->min_keycode) return std::nullopt;
        const std::size_t at = static_cast<std::size_t>(code - setup->min_keycode) * keyboard_->keysyms_per_keycode;
        if (at >= static_cast<std::size_t>(xcb_get_keyboard_mapping_keysyms_length(keyboard_.get())))
            return std::nullopt;
        const xcb_keysym_t keysym = xcb_get_keyboard_mapping_keysyms(keyboard_.get())[at];
        EarlyKey key;
        key.control = (state & XCB_MOD_MASK_CONTROL) != 0;
        key.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
        key.alt = (state & XCB_MOD_MASK_1) != 0;
        if (keysym == XK_ESCAPE)
            key.name = EarlyKey::Name::Escape;
        else if (keysym == XK_RETURN)
            key.name = EarlyKey::Name::Return;
        else if (keysym == XK_KP_ENTER)
            key.name = EarlyKey::Name::KeypadEnter;
        else if ((keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z')) {
            key.name = EarlyKey::Name::Letter;
            key.letter = static_cast<char>(keysym & ~0x20u);
        } else
            return std::nullopt;
        return key;
    }

    XcbGrabber& grabber_;
    Rect area_;
    xcb_pixmap_t frozen_ = 0, dimmed_ = 0;
    xcb_window_t window_ = 0;
    std::optional<EarlyPress> press_;
    std::vector<EarlyKey> keys_;
    XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard_;
    std::string keyboard_note_;
};

std::unique_ptr<FrozenScreen> XcbGrabber::freeze(int dim_alpha, std::string& error) {
    auto frozen = std::make_unique<XcbFrozenScreen>(*this);
    if (!frozen->show(dim_alpha, error)) return nullptr;
    return frozen;
}

}  // namespace

std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error) {
    auto grabber = std::make_unique<XcbGrabber>();
    if (!grabber->connect(error)) return nullptr;
    return grabber;
}

}  // namespace lumicrop::platform
