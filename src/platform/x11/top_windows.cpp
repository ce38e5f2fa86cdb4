/*
 * Lists the root window's direct children and appends those of the wanted class to the caller's
 * vector, which is not cleared first. Replies are collected in request order, and each is reduced
 * to its class half before the comparison.
 */
#include "platform/x11/top_windows.h"

#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

// WM_CLASS holds the instance name and the class name, each NUL-terminated.
std::string class_part(const xcb_get_property_reply_t* reply) {
    // The data is bounded by the reply's length, not by a NUL: the 12 bytes "xterm\0XTerm\0" split
    // at index 5 and give "XTerm" once the last NUL is dropped.
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::size_t len = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    std::string value(data, len);
    std::size_t nul = value.find('\0');
    if (nul == std::string::npos) return {};
    std::string cls = value.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0') cls.pop_back();
    return cls;
}

}  // namespace

bool top_level_windows_of_class(xcb_connection_t* conn, xcb_window_t root, const std::string& class_name,
                                std::vector<xcb_window_t>& windows) {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Send every request before reading any reply: one round trip for any number of windows.
    std::vector<xcb_get_property_cookie_t> classes(count);
    for (int i = 0; i < count; ++i)
        classes[i] = xcb_get_property(conn, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, classes[i], nullptr));
        // A window destroyed since the listing gives no reply, and one without the property has
        // format 0; both are skipped.
        if (reply && reply->format == 8 && class_part(reply.get()) == class_name) windows.push_back(children[i]);
    }
    return true;
}

}  // namespace lumicrop::platform
