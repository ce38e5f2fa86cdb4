// The screen grabber: rectangles of the desktop in physical pixels and grabs of them.
//
// Desktop coordinates put the primary monitor's top-left corner at (0, 0); monitors left of or above it
// have negative coordinates.
#pragma once

#include <memory>
#include <string>

#include "image/pixels.h"

namespace lumicrop::platform {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // The bounding rectangle of all monitors.
    virtual Rect virtual_screen() const = 0;
    virtual Rect primary_monitor() const = 0;

    // Grabs `area` and hands it to `sink` in strips, in order. Several threads may grab at once.
    virtual bool grab(const Rect& area, const StripSink& sink, std::string& error) = 0;
};

// Connects to the display; nullptr with a description in `error` when that fails.
std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error);

}  // namespace lumicrop::platform
