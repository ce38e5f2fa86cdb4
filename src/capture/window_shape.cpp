/*
 * Paints the rounded rectangle into a one-bit bitmap, color1 kept and color0 cut away, and sets
 * that as the window's mask.
 */
#include "capture/window_shape.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

namespace lumicrop {

void round_window_corners(QWidget& window, int radius) {
    QBitmap mask(window.size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(window.rect(), radius, radius);
    // The painter must let go of the bitmap before it serves as the mask.
    painter.end();
    window.setMask(mask);
}

}  // namespace lumicrop
