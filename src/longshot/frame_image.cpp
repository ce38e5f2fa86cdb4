#include "longshot/frame_image.h"

#include <cstdint>
#include <vector>

namespace lumicrop {

QImage arr_to_qimage(BgrView frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    if (image.isNull()) return {};  // the allocation failed
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* src = frame.row(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < frame.width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

QImage preview_image(BgrView frame, QSize box) {
    if (frame.width <= 0 || frame.height <= 0 || box.isEmpty()) return {};
    const QSize size = QSize(frame.width, frame.height).scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return {};
    // Each target pixel takes the source pixel under its centre.
    std::vector<int> columns(size.width());
    for (int x = 0; x < size.width(); ++x)
        columns[x] = static_cast<int>((2 * static_cast<std::int64_t>(x) + 1) * frame.width / (2 * size.width()));
    for (int y = 0; y < size.height(); ++y) {
        const auto sy = static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * frame.height / (2 * size.height()));
        const std::uint8_t* src = frame.row(sy);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const std::uint8_t* p = src + 3 * columns[x];
            dst[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return image;
}

}  // namespace lumicrop
