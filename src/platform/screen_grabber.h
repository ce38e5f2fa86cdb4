// The screen grabber: rectangles of the desktop in physical pixels and grabs of them.
//
// Desktop coordinates put the primary monitor's top-left corner at (0, 0); monitors left of or above it
// have negative coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumicrop::platform {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Receives consecutive rows of a grab, top to bottom: `count` rows of 32-bit pixels whose bytes are
// blue, green, red and an ignored fourth byte, `stride` bytes apart. The memory is valid only during
// the call. Returning false stops the grab.
using StripSink = std::function<bool(const std::uint8_t* rows, int count, std::size_t stride)>;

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
