// Pixel types shared by the grabbers, the PNG writer and the clipboard owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

namespace lumicrop {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle that holds all of `rects`; empty for none.
inline Rect bounding_rect(std::span<const Rect> rects) {
    if (rects.empty()) return {};
    int left = rects[0].left, top = rects[0].top;
    int right = left + rects[0].width, bottom = top + rects[0].height;
    for (const Rect& r : rects.subspan(1)) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
    }
    return {left, top, right - left, bottom - top};
}

// Receives consecutive rows of a picture, top to bottom: `count` rows of 32-bit pixels whose bytes are
// blue, green, red and an ignored fourth byte, `stride` bytes apart. The memory is valid only during
// the call. Returning false stops the producer.
using StripSink = std::function<bool(const std::uint8_t* rows, int count, std::size_t stride)>;

// Memory that a grabber fills with pixels, freed the way that grabber allocated it.
class PixelMemory {
public:
    virtual ~PixelMemory() = default;
    virtual std::uint8_t* data() = 0;
    virtual std::size_t size() const = 0;
};

// One moment of a rectangle of the desktop: rows of 32-bit pixels, top to bottom, whose bytes are blue,
// green, red and an ignored fourth byte, `stride` bytes apart. Owns its memory; moves, never copies.
class BgrxImage {
public:
    BgrxImage() = default;
    BgrxImage(std::unique_ptr<PixelMemory> memory, int width, int height, std::size_t stride)
        : memory_(std::move(memory)), width_(width), height_(height), stride_(stride) {}

    bool empty() const { return !memory_ || width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return stride_; }
    const std::uint8_t* row(int y) const { return memory_->data() + static_cast<std::size_t>(y) * stride_; }

    // Empties the image and hands its memory over, so that the next grab can fill it again.
    std::unique_ptr<PixelMemory> take_memory() {
        width_ = height_ = 0;
        stride_ = 0;
        return std::move(memory_);
    }

private:
    std::unique_ptr<PixelMemory> memory_;
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
};

}  // namespace lumicrop
