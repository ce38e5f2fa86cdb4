#include "platform/window_style.h"

namespace lumicrop::platform {

// On X11 the toolkit's transparent-for-input window flag, which the window sets before it is shown,
// already gives the window an empty input region: the X server itself passes every click through.
bool make_click_through(std::uintptr_t, std::string&) { return true; }

}  // namespace lumicrop::platform
