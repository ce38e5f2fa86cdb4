#include "longshot/grab_region.h"

#include <cstdint>

namespace lumicrop {

bool RegionGrabber::grab_region(const Rect& r, BgrFrame& frame, std::string& error) {
    frame.height = frame.width = 0;
    frame.data.clear();
    if (!grabber_) {
        grabber_ = platform::open_screen_grabber(error);
        if (!grabber_) return false;
    }
    // The desktop-origin rule: image coordinates moved by the virtual screen's corner.
    const Rect area{r.left + p_left_, r.top + p_top_, r.width, r.height};
    if (!grabber_->grab(area, grabbed_, error)) return false;
    if (grabbed_.width() != r.width || grabbed_.height() != r.height) {
        error = "the grab is " + std::to_string(grabbed_.width()) + "x" + std::to_string(grabbed_.height()) + ", not " +
                std::to_string(r.width) + "x" + std::to_string(r.height);
        return false;
    }
    frame.height = r.height;
    frame.width = r.width;
    frame.data.resize(frame.row_bytes() * static_cast<std::size_t>(r.height));
    // Blue, green, red and a fourth byte per pixel become blue, green, red.
    for (int y = 0; y < r.height; ++y) {
        const std::uint8_t* src = grabbed_.row(y);
        std::uint8_t* dst = frame.row(y);
        for (int x = 0; x < r.width; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    return true;
}

}  // namespace lumicrop
