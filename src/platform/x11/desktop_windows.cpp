// The desktop's windows on X11. A window manager lists the windows it manages in stacking order
// (_NET_CLIENT_LIST_STACKING, bottom to top) and says how far its frame reaches past each one
// (_NET_FRAME_EXTENTS); without one, the root's mapped children in stacking order are the windows.
// A client that draws its own frame and shadow (GTK's client-side decorations) says how far the shadow
// reaches inside its window (_GTK_FRAME_EXTENTS): what the user sees as the window is the part within.
//
// Override-redirect windows (menus, tooltips, the capture's own frozen screen) are left out: a window
// manager lists none of them either, so a desktop without one gives the same answer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/desktop_windows.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

// The requests for one window, all sent before any reply is read.
struct WindowQuery {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;  // managed windows: where the client lies in the root
    xcb_get_property_cookie_t extents;            // managed windows: the frame around the client
    xcb_get_property_cookie_t shadow;             // the client's own shadow inside its window
    xcb_get_property_cookie_t pid;
};

// A CARDINAL property's values; none when it is missing or of another kind.
std::vector<std::uint32_t> cardinals(xcb_connection_t* conn, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The rectangle with its edges moved out (`sign` 1) or in (-1) by four edge widths (left, right, top,
// bottom), as the frame-extent properties give them; unchanged without all four or with one past what an X
// coordinate can hold.
Rect grown(Rect rect, const std::vector<std::uint32_t>& edges, int sign) {
    if (edges.size() != 4 || std::any_of(edges.begin(), edges.end(), [](std::uint32_t e) { return e > 0x7fff; }))
        return rect;
    const int left = sign * static_cast<int>(edges[0]), right = sign * static_cast<int>(edges[1]);
    const int top = sign * static_cast<int>(edges[2]), bottom = sign * static_cast<int>(edges[3]);
    return {rect.left - left, rect.top - top, rect.width + left + right, rect.height + top + bottom};
}

}  // namespace

DesktopWindows read_desktop_windows(DesktopOrigin origin) {
    DesktopWindows found;
    int screen_number = 0;
    const XcbConnection owned = connect_display(&screen_number);
    xcb_connection_t* conn = owned.get();
    const xcb_screen_t* screen = conn ? screen_of(conn, screen_number) : nullptr;
    if (!screen) {
        found.error = "cannot open the X display";
        return found;
    }
    const xcb_window_t root = screen->root;
    const xcb_query_tree_cookie_t tree_cookie = xcb_query_tree(conn, root);
    const std::vector<xcb_atom_t> atoms =
        intern_atoms(conn, {"_NET_CLIENT_LIST_STACKING", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS", "_NET_WM_PID"});
    const xcb_atom_t stacking_atom = atoms[0], extents_atom = atoms[1], shadow_atom = atoms[2], pid_atom = atoms[3];
    const xcb_get_property_cookie_t stacking_cookie =
        xcb_get_property(conn, 0, root, stacking_atom, XCB_ATOM_WINDOW, 0, 1u << 16);
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, tree_cookie, nullptr));
    XcbReply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(conn, stacking_cookie, nullptr));

    // Bottom to top, either way.
    std::vector<xcb_window_t> windows;
    const bool managed = stacking && stacking->type == XCB_ATOM_WINDOW && stacking->format == 32 &&
                         xcb_get_property_value_length(stacking.get()) > 0;
    if (managed) {
        const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
        windows.assign(listed, listed + xcb_get_property_value_length(stacking.get()) / 4);
    } else if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    } else {
        found.error = "cannot list the root window's children";
        return found;
    }

    std::vector<WindowQuery> queries;
    queries.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        WindowQuery q{window, xcb_get_window_attributes(conn, window), xcb_get_geometry(conn, window), {}, {}, {}, {}};
        if (managed) {
            q.position = xcb_translate_coordinates(conn, window, root, 0, 0);
            q.extents = xcb_get_property(conn, 0, window, extents_atom, XCB_ATOM_CARDINAL, 0, 4);
        }
        q.shadow = xcb_get_property(conn, 0, window, shadow_atom, XCB_ATOM_CARDINAL, 0, 4);
        q.pid = xcb_get_property(conn, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1);
        queries.push_back(q);
    }
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    for (const WindowQuery& q : queries) {
        // Every reply is read, the windows left out too, so that none is left waiting in the queue.
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(conn, q.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, q.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> position(
            managed ? xcb_translate_coordinates_reply(conn, q.position, nullptr) : nullptr);
        const std::vector<std::uint32_t> extents = managed ? cardinals(conn, q.extents) : std::vector<std::uint32_t>{};
        const std::vector<std::uint32_t> shadow = cardinals(conn, q.shadow);
        const std::vector<std::uint32_t> pid = cardinals(conn, q.pid);
        if (!attributes || !geometry || (managed && !position)) continue;  // gone meanwhile
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY ||
            (!managed && attributes->override_redirect))
            continue;
        if (!pid.empty() && pid[0] == own_pid) continue;
        // The client with its border where it lies in the root, less its own shadow, plus the frame around
        // it; the edges are each given as left, right, top, bottom.
        const int border = geometry->border_width;
        Rect outer{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
        if (managed) outer = {position->dst_x - border, position->dst_y - border, outer.width, outer.height};
        outer = grown(outer, shadow, -1);
        if (managed) outer = grown(outer, extents, 1);
        if (outer.width <= 0 || outer.height <= 0) continue;
        found.rects.push_back({outer.left - origin.x, outer.top - origin.y, outer.width, outer.height});
    }
    std::reverse(found.rects.begin(), found.rects.end());  // topmost first
    return found;
}

}  // namespace lumicrop::platform
