// Native window styles the toolkit does not offer on every platform.
#pragma once

#include <cstdint>
#include <string>

namespace lumicrop::platform {

// Lets every click on the native window `window` (its handle as the toolkit reports it) fall through to
// the window underneath, by the window system's own rule rather than by the toolkit forwarding events.
// False with a description in `error` when the system refuses.
bool make_click_through(std::uintptr_t window, std::string& error);

}  // namespace lumicrop::platform
