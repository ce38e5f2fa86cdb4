/*
 * Checks that arr_to_qimage carries blue, green, red bytes over into an RGB32 image pixel by
 * pixel, that the image outlives its frame, and that a frame without pixels gives a null image.
 */
#include "longshot/frame_image.h"

#include <gtest/gtest.h>

#include <random>

namespace lumicrop {
namespace {

TEST(ArrToQImage, KeepsEveryPixelAtFullOpacity) {
    struct Case {
        int width, height;
    };
    // Odd widths give rows of 3-byte pixels that are no whole number of 32-bit words.
    const Case cases[] = {{1, 1}, {3, 2}, {61, 5}, {2, 40}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        BgrFrame frame(c.height, c.width);
        for (auto& b : frame.data) b = static_cast<std::uint8_t>(rng());
        const QImage image = arr_to_qimage(frame);
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        // Fatal, so that no pixel is read from an image of the wrong size.
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* bgr = frame.row(y) + 3 * x;
                EXPECT_EQ(image.pixel(x, y), qRgba(bgr[2], bgr[1], bgr[0], 255))
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(ArrToQImage, OwnsItsPixels) {
    BgrFrame frame(2, 2);
    const QImage image = arr_to_qimage(frame);
    // An image that borrowed the frame's memory would turn white here, or dangle after the next
    // line; the black expected below also relies on a new frame starting as zeros.
    std::fill(frame.data.begin(), frame.data.end(), std::uint8_t{255});
    frame = BgrFrame();
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
}

TEST(ArrToQImage, EmptyFrameGivesNullImage) {
    EXPECT_TRUE(arr_to_qimage(BgrFrame()).isNull());
    EXPECT_TRUE(arr_to_qimage(BgrFrame(0, 7)).isNull());
    EXPECT_TRUE(arr_to_qimage(BgrFrame(7, 0)).isNull());
}

}  // namespace
}  // namespace lumicrop
