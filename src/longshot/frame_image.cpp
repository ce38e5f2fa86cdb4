#include "longshot/frame_image.h"

#include <cstdint>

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

}  // namespace lumicrop
