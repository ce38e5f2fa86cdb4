/*
 * Turns rows of blue, green, red bytes into QImages, at full size or scaled to a box by nearest
 * pixel. Two templates hold the loops, and the overloads pass them a lambda that fetches one row,
 * so a plain frame and a gathered image share the code. A gathered row may be built in a scratch
 * buffer, so each row is used up before the next is fetched.
 */
#include "longshot/frame_image.h"

#include <cstdint>
#include <vector>

namespace lumicrop {

namespace {

// The conversions read rows one at a time, wherever they are kept: `row_at(y)` gives row y.
template <typename RowAt>
QImage rows_to_qimage(int width, int height, RowAt row_at) {
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};  // the allocation failed
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = row_at(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

template <typename RowAt>
QImage rows_to_preview(int width, int height, RowAt row_at, QSize box) {
    if (width <= 0 || height <= 0 || box.isEmpty()) return {};
    // A 100 x 60000 image in a 70 x 300 box scales to width 0 in integers; expandedTo makes it 1.
    const QSize size = QSize(width, height).scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return {};
    // Each target pixel takes the source pixel under its centre.
    std::vector<int> columns(size.width());
    for (int x = 0; x < size.width(); ++x)
        columns[x] = static_cast<int>((2 * static_cast<std::int64_t>(x) + 1) * width / (2 * size.width()));
    for (int y = 0; y < size.height(); ++y) {
        // Ten rows shown in four take rows 1, 3, 6 and 8, so the index stays below `height`; 64
        // bits keep the product from overflowing.
        const auto sy = static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * height / (2 * size.height()));
        const std::uint8_t* src = row_at(sy);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const std::uint8_t* p = src + 3 * columns[x];
            dst[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return image;
}

}  // namespace

QImage arr_to_qimage(BgrView frame) {
    return rows_to_qimage(frame.width, frame.height, [&](int y) { return frame.row(y); });
}

QImage arr_to_qimage(const GatheredImage& gathered) {
    std::vector<std::uint8_t> scratch;
    // `scratch` lives outside the lambda because the returned pointer may point into it.
    return rows_to_qimage(gathered.width(), gathered.height(), [&](int y) { return gathered.row(y, scratch); });
}

QImage preview_image(BgrView frame, QSize box) {
    return rows_to_preview(
        frame.width, frame.height, [&](int y) { return frame.row(y); }, box);
}

QImage preview_image(const GatheredImage& gathered, QSize box) {
    std::vector<std::uint8_t> scratch;
    return rows_to_preview(
        gathered.width(), gathered.height(), [&](int y) { return gathered.row(y, scratch); }, box);
}

}  // namespace lumicrop
