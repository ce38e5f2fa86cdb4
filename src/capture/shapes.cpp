/*
 * Paints the annotation records, measures text records and builds the pixelated picture that
 * mosaic strokes reveal. Painting goes through draw_shape, which works in selection coordinates
 * and leaves scaling to the painter it is given; burn_in sets up such a painter on an image and
 * runs the records through it in list order. The image from mosaic_of comes back in as mosaic_src,
 * and a mosaic stroke is a window cut onto it. Painting and measuring text share one font, so the
 * hit box follows what is drawn.
 */
#include "capture/shapes.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>

namespace lumicrop {

namespace {

QFont text_font() {
    QFont font;  // the toolkit's default family, as it comes
    font.setPixelSize(TEXT_PX);
    return font;
}

// The rectangle spanned by the first and the last point, from point to point (no extra pixel).
QRectF spanned_rect(const Shape& shape) { return QRectF(shape.pts.first(), shape.pts.last()).normalized(); }

// Needs at least one point, since the path starts at the first; the callers check for two before
// they come here.
QPainterPath path_through(const QVector<QPointF>& pts) {
    QPainterPath path(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    return path;
}

}  // namespace

QString kind_key(ShapeKind kind) {
    switch (kind) {
    case ShapeKind::rect: return QStringLiteral("rect");
    case ShapeKind::ellipse: return QStringLiteral("ellipse");
    case ShapeKind::pen: return QStringLiteral("pen");
    case ShapeKind::text: return QStringLiteral("text");
    case ShapeKind::mosaic: return QStringLiteral("mosaic");
    }
    return {};  // not reached: every kind is named above
}

QRgb palette_rgb(PaletteColor color) {
    switch (color) {
    case PaletteColor::red: return qRgb(0xFF, 0x3B, 0x30);
    case PaletteColor::yellow: return qRgb(0xFF, 0xCC, 0x00);
    case PaletteColor::blue: return qRgb(0x14, 0x7D, 0xFA);
    case PaletteColor::green: return qRgb(0x00, 0xC8, 0x53);
    case PaletteColor::white: return qRgb(0xFF, 0xFF, 0xFF);
    }
    return qRgb(0, 0, 0);  // not reached: every colour is given above
}

// The mask drops the alpha byte and the zero padding keeps six digits, so opaque green gives
// "#00C853" and not "#C853".
QString rgb_text(QRgb rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

QString color_text(PaletteColor color) { return rgb_text(palette_rgb(color)); }

void draw_shape(QPainter& painter, const Shape& shape, const QImage* mosaic_src, const std::optional<QRectF>& sel) {
    const QColor color = QColor::fromRgb(palette_rgb(shape.color));
    switch (shape.kind) {
    case ShapeKind::rect:
    case ShapeKind::ellipse:
        if (shape.pts.isEmpty()) return;
        painter.setPen(QPen(color, PEN_W));  // solid, square cap, bevel join
        painter.setBrush(Qt::NoBrush);
        if (shape.kind == ShapeKind::rect)
            painter.drawRect(spanned_rect(shape));
        else
            painter.drawEllipse(spanned_rect(shape));
        return;
    case ShapeKind::pen:
        if (shape.pts.size() < 2) return;
        painter.setPen(QPen(color, PEN_W, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path_through(shape.pts));
        return;
    case ShapeKind::mosaic: {
        if (shape.pts.size() < 2 || !mosaic_src || !sel) return;
        QPainterPathStroker stroker;
        stroker.setWidth(MOSAIC_W);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The clip must not outlast this stroke: without the save and restore, later records on
        // the same painter would be cut to its outline.
        painter.save();
        painter.setClipPath(stroker.createStroke(path_through(shape.pts)));
        // The source covers the whole selection, so under the stroke it shows exactly the blocks there.
        painter.drawImage(QRectF(0, 0, sel->width(), sel->height()), *mosaic_src);
        painter.restore();
        return;
    }
    case ShapeKind::text: {
        if (shape.pts.isEmpty()) return;
        painter.setFont(text_font());
        painter.setPen(color);
        // drawText takes a baseline, not a top edge, so each line sits 0.8 of a line height below
        // its own top. With a height of 25, the first two baselines are 20 and 45 below the
        // anchor.
        const qreal line_height = painter.fontMetrics().height();
        const QPointF anchor = shape.pts.first();
        const QStringList lines = shape.text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // An empty line paints nothing but still counts in i, so the lines after it keep their
            // place.
            if (lines[i].isEmpty()) continue;
            painter.drawText(QPointF(anchor.x(), anchor.y() + line_height * (static_cast<qreal>(i) + 0.8)), lines[i]);
        }
        return;
    }
    }
}

QRectF text_bbox(const Shape& shape) {
    const QFontMetrics metrics(text_font());
    const QStringList lines = shape.text.split('\n');
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    // Splitting an empty text still yields one line, so the box is never without height.
    const int height = metrics.height() * static_cast<int>(lines.size());
    const QPointF anchor = shape.pts.isEmpty() ? QPointF() : shape.pts.first();
    return QRectF(anchor, QSizeF(width + 6, height + 6));
}

std::optional<QImage> mosaic_of(const QImage& img, const QRect& r) {
    if (r.width() < 2 || r.height() < 2) return std::nullopt;
    // Integer division sets the block count, so blocks stretch to fill the rectangle: 280 x 100
    // shrinks to 10 x 3, giving blocks 28 wide and about 33 high. A side under 28 becomes a single
    // block.
    const QImage small =
        img.copy(r).scaled(std::max(1, r.width() / MOSAIC_BLOCK), std::max(1, r.height() / MOSAIC_BLOCK),
                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Fast transformation does not smooth, which keeps the block edges hard.
    return small.scaled(r.width(), r.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage burn_in(const QList<ShapePtr>& shapes, QImage crop, double scale, const QImage* mosaic_src, const QRectF& sel) {
    // Without marks the copy stays pixel-identical to the frozen screen: no painter touches it.
    if (shapes.isEmpty()) return crop;
    QPainter painter(&crop);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen widths and font size grow with the points: at scale 1.5 a 2-wide pen covers 3 image
    // pixels.
    painter.scale(scale, scale);
    for (const ShapePtr& shape : shapes) draw_shape(painter, *shape, mosaic_src, sel);
    // Painting has to end before the image is moved out to the caller.
    painter.end();
    return crop;
}

}  // namespace lumicrop
