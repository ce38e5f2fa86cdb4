// Top-level windows found by class: the X11 form of FindWindowW and EnumWindows.
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

namespace lumicrop::platform {

// The root window's children whose WM_CLASS class name is exactly `class_name`, in stacking order.
// False when the children cannot be listed.
bool top_level_windows_of_class(xcb_connection_t* conn, xcb_window_t root, const std::string& class_name,
                                std::vector<xcb_window_t>& windows);

}  // namespace lumicrop::platform
