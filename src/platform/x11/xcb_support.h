// Small helpers for xcb: replies and connections that free themselves, and atoms interned in one round trip.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace lumicrop::platform {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Connects to $DISPLAY; nullptr when the display cannot be opened.
inline XcbConnection connect_display() {
    XcbConnection conn(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(conn.get())) conn.reset();
    return conn;
}

inline xcb_window_t root_window(xcb_connection_t* conn) {
    return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

// Interns every name with all requests sent before the first reply is read; XCB_ATOM_NONE for a failure.
template <std::size_t N>
std::vector<xcb_atom_t> intern_atoms(xcb_connection_t* conn, const char* const (&names)[N]) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    for (auto cookie : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

}  // namespace lumicrop::platform
