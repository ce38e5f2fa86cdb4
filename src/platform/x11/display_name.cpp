#include "platform/x11/display_name.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace lumicrop::platform {

std::string normal_display_name(const std::string& name) {
    // An empty name would make xcb read DISPLAY: no name is no display.
    if (name.empty()) return {};
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(name.c_str(), &host, &display, &screen)) return {};
    const std::unique_ptr<char, decltype(&std::free)> owned(host, std::free);
    const std::string host_name = host ? host : "";
    return (host_name == "unix" ? std::string() : host_name) + ":" + std::to_string(display);
}

}  // namespace lumicrop::platform
