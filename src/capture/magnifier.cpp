#include "capture/magnifier.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/identity.h"

namespace lumicrop {

namespace {

const QColor ACCENT(ACCENT_RGB);
const QColor CROSSHAIR = [] {
    QColor c(ACCENT_RGB);
    c.setAlpha(150);
    return c;
}();
const QColor PANEL(30, 30, 30, 230);
constexpr int INFO_TEXT_PX = 12;
constexpr int PANEL_PADDING = 6;  // logical pixels around the panel's text

// Device pixels per logical one, whole: at least one.
int device(qreal dpr, qreal logical) { return std::max(1, static_cast<int>(std::lround(logical * dpr))); }

struct Layout {
    int border, cell, grid;  // device pixels
};

Layout layout(qreal dpr) {
    const int cell = device(dpr, LOUPE_CELL);
    return {device(dpr, 1), cell, cell * LOUPE_PIXELS};
}

}  // namespace

QString LoupeReading::position_text() const { return QStringLiteral("%1, %2").arg(desktop.x()).arg(desktop.y()); }

QString LoupeReading::color_text() const { return rgb_text(rgb); }

LoupeReading read_loupe(const CaptureModel& model, int row, QPointF local) {
    const PointF at = local_to_image(model.screens.rows[row], {local.x(), local.y()});
    // A position that is a whole physical pixel may come back a hair below it from the division and the
    // multiplication (x / 1.25 * 1.25): the tolerance keeps it on its own pixel.
    constexpr double TOLERANCE = 1e-6;
    LoupeReading reading;
    reading.pixel =
        QPoint(static_cast<int>(std::floor(at.x + TOLERANCE)), static_cast<int>(std::floor(at.y + TOLERANCE)));
    reading.desktop = reading.pixel + QPoint(model.p_left, model.p_top);
    if (model.img.rect().contains(reading.pixel)) reading.rgb = model.img.pixel(reading.pixel) & 0xFFFFFF;
    return reading;
}

QSize loupe_size(qreal dpr) {
    const Layout l = layout(dpr);
    const int side = static_cast<int>(std::ceil((l.grid + 2 * l.border) / dpr));
    return {side, side + LOUPE_INFO_HEIGHT};
}

QRect loupe_rect(QPoint pointer, QSize screen, QSize size) {
    const auto place = [](int at, int extent, int room) {
        int start = at + LOUPE_GAP;
        if (start + extent > room) start = at - LOUPE_GAP - extent;  // the other side of the pointer
        // Room on neither side: on the screen, at its edge away from the pointer.
        if (start < 0) start = at > room / 2 ? 0 : std::max(0, room - extent);
        return start;
    };
    return {
        QPoint(place(pointer.x(), size.width(), screen.width()), place(pointer.y(), size.height(), screen.height())),
        size};
}

void paint_loupe(QPainter& painter, const QImage& img, const LoupeReading& reading, const QRect& rect, qreal dpr) {
    const Layout l = layout(dpr);
    // Drawn in the screen's device pixels, so that every frozen pixel is a whole number of them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.scale(1 / dpr, 1 / dpr);
    const QPoint corner(static_cast<int>(std::lround(rect.left() * dpr)),
                        static_cast<int>(std::lround(rect.top() * dpr)));
    const int width = static_cast<int>(std::lround(rect.width() * dpr));
    const int height = static_cast<int>(std::lround(rect.height() * dpr));

    // The pixels around the one under the pointer; those beyond the frozen image are black.
    const int half = LOUPE_PIXELS / 2;
    const QImage around = img.copy(QRect(reading.pixel - QPoint(half, half), QSize(LOUPE_PIXELS, LOUPE_PIXELS)));
    const QImage enlarged = around.scaled(l.grid, l.grid, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect grid(corner + QPoint(l.border, l.border), QSize(l.grid, l.grid));
    painter.fillRect(QRect(corner, QSize(width, l.grid + 2 * l.border)), ACCENT);  // the border
    painter.drawImage(grid.topLeft(), enlarged);

    // The crosshair: lines up to the middle cell, and the cell itself framed black and white, which shows
    // on any colour.
    const QRect cell(grid.topLeft() + QPoint(half * l.cell, half * l.cell), QSize(l.cell, l.cell));
    const int line = l.border;
    const int mid_x = cell.left() + (l.cell - line) / 2, mid_y = cell.top() + (l.cell - line) / 2;
    painter.fillRect(QRect(grid.left(), mid_y, cell.left() - grid.left() - line, line), CROSSHAIR);
    painter.fillRect(QRect(cell.right() + 1 + line, mid_y, grid.right() - cell.right() - line, line), CROSSHAIR);
    painter.fillRect(QRect(mid_x, grid.top(), line, cell.top() - grid.top() - line), CROSSHAIR);
    painter.fillRect(QRect(mid_x, cell.bottom() + 1 + line, line, grid.bottom() - cell.bottom() - line), CROSSHAIR);
    const auto frame = [&painter, line](const QRect& r, const QColor& color) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), line), color);
        painter.fillRect(QRect(r.left(), r.bottom() - line + 1, r.width(), line), color);
        painter.fillRect(QRect(r.left(), r.top(), line, r.height()), color);
        painter.fillRect(QRect(r.right() - line + 1, r.top(), line, r.height()), color);
    };
    frame(cell.adjusted(-line, -line, line, line), Qt::black);
    frame(cell.adjusted(-2 * line, -2 * line, 2 * line, 2 * line), Qt::white);

    // The panel: where the pixel is on the desktop, and its colour with a swatch of it.
    const QRect panel(corner.x(), grid.bottom() + 1 + l.border, width,
                      corner.y() + height - (grid.bottom() + 1 + l.border));
    painter.fillRect(panel, PANEL);
    QFont font = painter.font();
    font.setPixelSize(device(dpr, INFO_TEXT_PX));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int padding = device(dpr, PANEL_PADDING);
    const QRect text_area = panel.adjusted(padding, padding / 2, -padding, -padding / 2);
    const int line_height = text_area.height() / 2;
    const QRect first(text_area.left(), text_area.top(), text_area.width(), line_height);
    const QRect second(text_area.left(), text_area.top() + line_height, text_area.width(), line_height);
    painter.drawText(first, Qt::AlignLeft | Qt::AlignVCenter, reading.position_text());
    const int swatch = device(dpr, INFO_TEXT_PX);
    const QRect swatch_rect(second.left(), second.center().y() - swatch / 2, swatch, swatch);
    painter.fillRect(swatch_rect, Qt::white);
    painter.fillRect(swatch_rect.adjusted(line, line, -line, -line), QColor::fromRgb(reading.rgb));
    painter.drawText(second.adjusted(swatch + padding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     reading.color_text());
    painter.restore();
}

}  // namespace lumicrop
