// Pixel types shared by the grabbers, the PNG writer and the clipboard owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumicrop {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Receives consecutive rows of a picture, top to bottom: `count` rows of 32-bit pixels whose bytes are
// blue, green, red and an ignored fourth byte, `stride` bytes apart. The memory is valid only during
// the call. Returning false stops the producer.
using StripSink = std::function<bool(const std::uint8_t* rows, int count, std::size_t stride)>;

}  // namespace lumicrop
