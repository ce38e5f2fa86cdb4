// The images of a Windows icon file (.ico), for tray hosts that take pixels rather than files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumicrop::platform {

// One square image; `argb` holds 4 bytes a pixel, alpha, red, green, blue, rows from the top.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// The 32-bit uncompressed images of an icon file (the kind the build makes), smallest first, none wider
// than `max_size`. False with `error` when the data is not such an icon or holds none of them.
bool read_ico(std::string_view data, int max_size, std::vector<IconImage>& images, std::string& error);

}  // namespace lumicrop::platform
