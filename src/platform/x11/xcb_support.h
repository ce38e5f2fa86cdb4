// Small helpers for xcb: replies and connections that free themselves, the screen that the display name
// chose, and atoms interned in one round trip.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace lumicrop::platform {

// Replies and errors are malloc'ed by xcb.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Connects to $DISPLAY; nullptr when the display cannot be opened. `screen_number`, when given, receives
// the number of the screen that the display name chose.
inline XcbConnection connect_display(int* screen_number = nullptr) {
    XcbConnection conn(xcb_connect(nullptr, screen_number));
    if (xcb_connection_has_error(conn.get())) conn.reset();
    return conn;
}

// Screen `number` of the display; nullptr when it has no such screen.
inline const xcb_screen_t* screen_of(xcb_connection_t* conn, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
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
