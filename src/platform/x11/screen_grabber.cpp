// X11 screen grabber: MIT-SHM GetImage of the root window in strips through one small shared segment,
// plain GetImage when shared memory is not to be had. The primary monitor comes from the RandR 1.5
// monitor list; desktop coordinates are root coordinates shifted so that it sits at (0, 0).
#include "platform/screen_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

template <typename T>
using XcbPtr = XcbReply<T>;

std::string x_error_text(const char* what, const xcb_generic_error_t* err) {
    return std::string(what) + " failed (X error " + std::to_string(err ? err->error_code : 0) + ")";
}

// Bytes of one strip, the size of the shared segment each grab uses: fresh pages cost a short-lived process
// more than round trips do (bench/README.md has the measurements).
constexpr std::size_t STRIP_BYTES = 256 * 1024;

class XcbGrabber final : public ScreenGrabber {
public:
    ~XcbGrabber() override {
        if (conn_) xcb_disconnect(conn_);
    }

    bool connect(std::string& error) {
        int screen_number = 0;
        conn_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(conn_)) {
            error = "cannot open the X display" + display_name();
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const xcb_screen_t* screen = screen_of(conn_, screen_number);
        if (!screen) {
            error = "the X display has no screen " + std::to_string(screen_number);
            return false;
        }
        root_ = screen->root;
        if (!check_pixel_format(setup, screen->root_depth, error)) return false;

        // Ask everything at once, then collect the answers.
        auto shm_cookie = xcb_shm_query_version(conn_);
        auto randr_cookie = xcb_randr_query_version(conn_, 1, 5);
        XcbPtr<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(conn_, shm_cookie, nullptr));
        XcbPtr<xcb_randr_query_version_reply_t> randr(xcb_randr_query_version_reply(conn_, randr_cookie, nullptr));
        // LUMICROP_NO_SHM forces the plain requests, as a remote display would.
        have_shm_ = shm != nullptr && std::getenv("LUMICROP_NO_SHM") == nullptr;

        Rect screen_rect{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        std::vector<Rect> monitors;
        Rect primary = screen_rect;
        if (randr && (randr->major_version > 1 || randr->minor_version >= 5))
            read_monitors(monitors, primary);
        else if (randr && randr->minor_version >= 3)
            read_primary_output(primary);
        if (monitors.empty()) monitors.push_back(primary);

        int left = monitors[0].left, top = monitors[0].top, right = left, bottom = top;
        for (const Rect& m : monitors) {
            left = std::min(left, m.left);
            top = std::min(top, m.top);
            right = std::max(right, m.left + m.width);
            bottom = std::max(bottom, m.top + m.height);
        }
        origin_x_ = primary.left;
        origin_y_ = primary.top;
        primary_ = {0, 0, primary.width, primary.height};
        virtual_ = {left - origin_x_, top - origin_y_, right - left, bottom - top};
        return true;
    }

    Rect virtual_screen() const override { return virtual_; }
    Rect primary_monitor() const override { return primary_; }

    bool grab(const Rect& area, const StripSink& sink, std::string& error) override {
        if (area.width <= 0 || area.height <= 0) {
            error = "nothing to grab";
            return false;
        }
        const int strip_rows = static_cast<int>(std::max<std::size_t>(1, STRIP_BYTES / (area.width * 4u)));
        Rect root_area{area.left + origin_x_, area.top + origin_y_, area.width, area.height};
        if (have_shm_) {
            ShmResult result = grab_shm(root_area, strip_rows, sink, error);
            if (result != ShmResult::Unavailable) return result == ShmResult::Done;
        }
        return grab_plain(root_area, strip_rows, sink, error);
    }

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

    void read_monitors(std::vector<Rect>& monitors, Rect& primary) {
        XcbPtr<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root_, 1), nullptr));
        if (!reply) return;
        bool have_primary = false;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            Rect r{m->x, m->y, m->width, m->height};
            if (r.width <= 0 || r.height <= 0) continue;
            monitors.push_back(r);
            // Without a monitor marked primary, the first one listed stands in for it.
            if (m->primary || monitors.size() == 1) {
                if (!have_primary) primary = r;
                have_primary = have_primary || m->primary;
            }
        }
    }

    void read_primary_output(Rect& primary) {
        XcbPtr<xcb_randr_get_output_primary_reply_t> out(
            xcb_randr_get_output_primary_reply(conn_, xcb_randr_get_output_primary(conn_, root_), nullptr));
        if (!out || out->output == XCB_NONE) return;
        XcbPtr<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            conn_, xcb_randr_get_output_info(conn_, out->output, XCB_CURRENT_TIME), nullptr));
        if (!info || info->crtc == XCB_NONE) return;
        XcbPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            conn_, xcb_randr_get_crtc_info(conn_, info->crtc, XCB_CURRENT_TIME), nullptr));
        if (crtc && crtc->width > 0 && crtc->height > 0) primary = {crtc->x, crtc->y, crtc->width, crtc->height};
    }

    // One SysV segment of a strip's size, reused for every strip and marked for removal at once, so
    // it goes away with the process whatever happens.
    enum class ShmResult { Done, Failed, Unavailable };

    ShmResult grab_shm(const Rect& area, int strip_rows, const StripSink& sink, std::string& error) {
        std::size_t size = static_cast<std::size_t>(area.width) * 4 * strip_rows;
        int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return ShmResult::Unavailable;
        void* addr = ::shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return ShmResult::Unavailable;
        }
        xcb_shm_seg_t seg = xcb_generate_id(conn_);
        XcbPtr<xcb_generic_error_t> attach_error(
            xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, static_cast<std::uint32_t>(id), 0)));
        ::shmctl(id, IPC_RMID, nullptr);
        bool ok = !attach_error;
        for (int y = 0; ok && y < area.height; y += strip_rows) {
            int rows = std::min(strip_rows, area.height - y);
            xcb_generic_error_t* raw_error = nullptr;
            XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                conn_,
                xcb_shm_get_image(conn_, root_, static_cast<std::int16_t>(area.left),
                                  static_cast<std::int16_t>(area.top + y), static_cast<std::uint16_t>(area.width),
                                  static_cast<std::uint16_t>(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                &raw_error));
            XcbPtr<xcb_generic_error_t> err(raw_error);
            if (!reply) {
                error = x_error_text("grabbing the screen", err.get());
                ok = false;
            } else if (!sink(static_cast<const std::uint8_t*>(addr), rows, static_cast<std::size_t>(area.width) * 4)) {
                ok = false;
            }
        }
        if (!attach_error) xcb_shm_detach(conn_, seg);
        xcb_flush(conn_);
        ::shmdt(addr);
        if (attach_error) return ShmResult::Unavailable;  // remote display or a sandbox: use plain requests
        return ok ? ShmResult::Done : ShmResult::Failed;
    }

    // Plain GetImage, one request ahead so that the server works while we convert.
    bool grab_plain(const Rect& area, int strip_rows, const StripSink& sink, std::string& error) {
        auto request = [&](int y) {
            int rows = std::min(strip_rows, area.height - y);
            return xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.left),
                                 static_cast<std::int16_t>(area.top + y), static_cast<std::uint16_t>(area.width),
                                 static_cast<std::uint16_t>(rows), ~0u);
        };
        xcb_get_image_cookie_t next = request(0);
        for (int y = 0; y < area.height; y += strip_rows) {
            int rows = std::min(strip_rows, area.height - y);
            xcb_get_image_cookie_t cookie = next;
            if (y + strip_rows < area.height) next = request(y + strip_rows);
            xcb_generic_error_t* raw_error = nullptr;
            XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(conn_, cookie, &raw_error));
            XcbPtr<xcb_generic_error_t> err(raw_error);
            std::size_t stride = static_cast<std::size_t>(area.width) * 4;
            if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < stride * rows) {
                error = x_error_text("grabbing the screen", err.get());
                if (y + strip_rows < area.height) xcb_discard_reply(conn_, next.sequence);
                return false;
            }
            if (!sink(xcb_get_image_data(reply.get()), rows, stride)) {
                if (y + strip_rows < area.height) xcb_discard_reply(conn_, next.sequence);
                return false;
            }
        }
        return true;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    bool have_shm_ = false;
    int origin_x_ = 0, origin_y_ = 0;
    Rect primary_, virtual_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error) {
    auto grabber = std::make_unique<XcbGrabber>();
    if (!grabber->connect(error)) return nullptr;
    return grabber;
}

}  // namespace lumicrop::platform
