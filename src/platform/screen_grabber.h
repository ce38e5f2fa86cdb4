// The screen grabber: rectangles of the desktop in physical pixels and grabs of them.
//
// Desktop coordinates put the primary monitor's top-left corner at (0, 0); monitors left of or above it
// have negative coordinates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/pixels.h"
#include "platform/desktop_windows.h"
#include "platform/frozen_screen.h"

namespace lumicrop::platform {

// One monitor as the system reports it: its name (the RandR monitor's, or the display device's on
// Windows: the names the toolkit gives its screens) and its rectangle in physical desktop coordinates.
struct Monitor {
    std::string name;
    Rect rect;
    bool primary = false;
};

class ScreenGrabber {
public:
    ScreenGrabber() = default;
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;
    virtual ~ScreenGrabber() = default;

    // The bounding rectangle of all monitors.
    virtual Rect virtual_screen() const = 0;
    virtual Rect primary_monitor() const = 0;
    // Every monitor, as measured when the grabber was opened; at least one.
    virtual std::vector<Monitor> monitors() const = 0;
    // Where these desktop coordinates put (0, 0) in the system's own, for reading the desktop's windows.
    virtual DesktopOrigin desktop_origin() const = 0;

    // Grabs `area` as one moment of the screen: no other program's drawing lands between its first row
    // and its last. `image` is replaced by the grab (emptied on failure); its memory is used again when
    // it is large enough, so that repeated grabs (a long capture's frames) touch no fresh memory.
    // The image stays valid after the grabber is gone.
    virtual bool grab(const Rect& area, BgrxImage& image, std::string& error) = 0;

    // Freezes the whole virtual screen as one moment, kept on the system's side, and shows it darkened by
    // black at `dim_alpha` (out of 255) over every monitor, above every other window. The frozen screen
    // must not outlive the grabber. nullptr with a description in `error` when that cannot be done.
    virtual std::unique_ptr<FrozenScreen> freeze(int dim_alpha, std::string& error) = 0;
};

// Connects to the display; nullptr with a description in `error` when that fails.
std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error);

}  // namespace lumicrop::platform
