/*
 * Creates an input-only window that is found by its properties, never by being shown, and sends
 * named messages as client messages whose type is the atom of the name. xcb only buffers such
 * requests, so both jobs end with a request that needs a reply: the server works in order, so the
 * reply proves it has processed the rest.
 */
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "shell_window.h"

namespace lumicrop::test {

// An unmapped top-level window with WM_CLASS and _NET_WM_PID; the connection stays open for the life
// of the process, and the window with it.
bool open_shell_window(const char* class_name) {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    xcb_window_t window = xcb_generate_id(conn);
    // An input-only window must have depth 0 and border width 0, or the server rejects it.
    xcb_create_window(conn, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    // WM_CLASS is two null-terminated strings, instance then class: "probe" gives 12 bytes, both
    // terminators counted.
    std::string wm_class = std::string(class_name) + '\0' + class_name + '\0';
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    const char* pid_name = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(pid_name), pid_name), nullptr);
    if (!atom) return false;
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    free(atom);
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // the server has it all
    return true;
}

bool post_numbered_message(std::uintptr_t, unsigned, std::uintptr_t) { return false; }

unsigned long flood_named_message(std::uintptr_t window, const char* name, unsigned long count) {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) return 0;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
    if (!atom) return 0;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom->atom;
    free(atom);
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    for (unsigned long i = 0; i < count; ++i)
        xcb_send_event(conn, 0, event.window, 0, reinterpret_cast<const char*>(&event));
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // the server has them all
    // Only a broken connection gives 0; an error for a single event, such as a window already
    // gone, still returns `count`.
    const bool failed = xcb_connection_has_error(conn);
    xcb_disconnect(conn);
    return failed ? 0 : count;
}

}  // namespace lumicrop::test
