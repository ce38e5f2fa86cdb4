/*
 * Grabs into a local buffer, then copies that into a newly allocated QImage; a failed grab leaves
 * `img` untouched, a failed allocation leaves it null.
 */
#include "capture/desktop_grab.h"

#include <cstring>

namespace lumicrop {

bool grab_qimage(platform::ScreenGrabber& grabber, const Rect& area, QImage& img, std::string& error) {
    BgrxImage grabbed;
    if (!grabber.grab(area, grabbed, error)) return false;
    img = QImage(area.width, area.height, QImage::Format_RGB32);
    if (img.isNull()) {
        error = "no memory for a " + std::to_string(area.width) + "x" + std::to_string(area.height) + " image";
        return false;
    }
    // Only pixels are copied, 7680 bytes for a 1920-wide row, so neither image's stride need match
    // the other's.
    const std::size_t row_bytes = static_cast<std::size_t>(area.width) * 4;
    for (int y = 0; y < area.height; ++y) std::memcpy(img.scanLine(y), grabbed.row(y), row_bytes);
    return true;
}

}  // namespace lumicrop
