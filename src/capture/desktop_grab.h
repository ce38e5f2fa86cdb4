// A rectangle of the desktop as a toolkit image: the capture's frozen screen, the benchmark's grab.
#pragma once

#include <QImage>
#include <string>

#include "image/pixels.h"
#include "platform/screen_grabber.h"

namespace lumicrop {

// Grabs `area` (physical desktop coordinates) as one moment of the screen into `img`, Format_RGB32,
// which owns its pixels. False with a description in `error` when the grab or the allocation fails.
bool grab_qimage(platform::ScreenGrabber& grabber, const Rect& area, QImage& img, std::string& error);

}  // namespace lumicrop
