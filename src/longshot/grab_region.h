// Frames of one rectangle of the screen, grabbed again and again for a long capture.
#pragma once

#include <memory>
#include <string>

#include "image/pixels.h"
#include "longshot/stitch.h"
#include "platform/screen_grabber.h"

namespace lumicrop {

class RegionGrabber {
public:
    // Image coordinates are physical pixels from the virtual screen's corner (p_left, p_top) on the
    // desktop: the frozen image's space.
    RegionGrabber(int p_left, int p_top) : p_left_(p_left), p_top_(p_top) {}

    // One moment of `r` (image coordinates) into `frame`, replaced by a frame of r's size; its memory is
    // used again when it is large enough. False with a description in `error` when the display cannot be
    // opened or the grab fails; `frame` is then empty.
    bool grab_region(const Rect& r, BgrFrame& frame, std::string& error);

private:
    int p_left_;
    int p_top_;
    // Opened at the first grab and kept, so that a tick costs a grab and no connection to the display.
    std::unique_ptr<platform::ScreenGrabber> grabber_;
    BgrxImage grabbed_;  // the grabber fills the same memory each time
};

}  // namespace lumicrop
