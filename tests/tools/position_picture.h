// The position picture: every pixel names its own position (up to 4096 x 4096), so an off-by-one crop, a
// swapped channel or a wrong origin shows at once and a pixel tells where it came from. Red is x mod 256,
// green is y mod 256, blue holds x / 256 in its low and y / 256 in its high four bits. The widget tests
// draw it in memory; the end-to-end tests get it from the position_picture program.
#pragma once

#include <cstdint>

namespace lumicrop::test {

inline constexpr int POSITION_PICTURE_MAX = 4096;

struct PicturePosition {
    int x, y;
};

// The pixel at (x, y) as 0xRRGGBB.
constexpr std::uint32_t position_rgb(int x, int y) {
    const auto blue = static_cast<std::uint32_t>((x >> 8) | (y >> 8) << 4);
    return static_cast<std::uint32_t>(x & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 | blue;
}

// Where a pixel (0xRRGGBB; any higher bits are ignored) of the picture lies.
constexpr PicturePosition position_of(std::uint32_t rgb) {
    const int red = rgb >> 16 & 0xFF, green = rgb >> 8 & 0xFF, blue = rgb & 0xFF;
    return {red | (blue & 0xF) << 8, green | (blue >> 4) << 8};
}

static_assert(position_of(position_rgb(4095, 17)).x == 4095 && position_of(position_rgb(4095, 17)).y == 17);
static_assert(position_of(position_rgb(300, 2500)).x == 300 && position_of(position_rgb(300, 2500)).y == 2500);

}  // namespace lumicrop::test
