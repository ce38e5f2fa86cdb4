#include "capture/shapes.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>

#include "capture/capture_model.h"

namespace lumicrop {

namespace {

QFont text_font() {
    QFont font;  // the toolkit's default family, as it comes
    font.setPixelSize(TEXT_PX);
    return font;
}

// The rectangle spanned by the first and the last point, from point to point (no extra pixel).
QRectF spanned_rect(const Shape& shape) {
    return QRectF(QPointF(shape.pts.first()), QPointF(shape.pts.last())).normalized();
}

QPainterPath path_through(const QVector<QPoint>& pts) {
    QPainterPath path(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    return path;
}

}  // namespace

void draw_shape(QPainter& painter, const Shape& shape, const QImage* mosaic_src, const std::optional<QRect>& sel) {
    const QColor color(shape.color);
    if (shape.kind == "rect" || shape.kind == "ellipse") {
        if (shape.pts.isEmpty()) return;
        painter.setPen(QPen(color, PEN_W));  // solid, square cap, bevel join
        painter.setBrush(Qt::NoBrush);
        if (shape.kind == "rect")
            painter.drawRect(spanned_rect(shape));
        else
            painter.drawEllipse(spanned_rect(shape));
    } else if (shape.kind == "pen") {
        if (shape.pts.size() < 2) return;
        painter.setPen(QPen(color, PEN_W, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path_through(shape.pts));
    } else if (shape.kind == "mosaic") {
        if (shape.pts.size() < 2 || !mosaic_src || !sel) return;
        QPainterPathStroker stroker;
        stroker.setWidth(MOSAIC_W);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.save();
        painter.setClipPath(stroker.createStroke(path_through(shape.pts)));
        // The source covers the whole selection, so under the stroke it shows exactly the blocks there.
        painter.drawImage(QRectF(0, 0, sel->width(), sel->height()), *mosaic_src);
        painter.restore();
    } else if (shape.kind == "text") {
        if (shape.pts.isEmpty()) return;
        painter.setFont(text_font());
        painter.setPen(color);
        const qreal line_height = painter.fontMetrics().height();
        const QPoint anchor = shape.pts.first();
        const QStringList lines = shape.text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].isEmpty()) continue;
            painter.drawText(QPointF(anchor.x(), anchor.y() + line_height * (static_cast<qreal>(i) + 0.8)), lines[i]);
        }
    }
}

QRect text_bbox(const Shape& shape) {
    const QFontMetrics metrics(text_font());
    const QStringList lines = shape.text.split('\n');
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int height = metrics.height() * static_cast<int>(lines.size());
    const QPoint anchor = shape.pts.isEmpty() ? QPoint() : shape.pts.first();
    return QRect(anchor, QSize(width + 6, height + 6));
}

std::optional<QImage> mosaic_of(const QImage& img, const QRect& r) {
    if (r.width() < 2 || r.height() < 2) return std::nullopt;
    const QImage small =
        img.copy(r).scaled(std::max(1, r.width() / MOSAIC_BLOCK), std::max(1, r.height() / MOSAIC_BLOCK),
                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return small.scaled(r.width(), r.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

std::optional<QImage> make_mosaic_src(const CaptureModel& model) {
    return mosaic_of(model.img, current_rect_phys(model));
}

QImage compose(const CaptureModel& model, QImage crop) {
    // Without marks the copy stays pixel-identical to the frozen screen: no painter touches it.
    if (model.shapes.isEmpty()) return crop;
    QPainter painter(&crop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(model.scale(), model.scale());
    const QImage* mosaic_src = model.mosaic_src ? &*model.mosaic_src : nullptr;
    for (const ShapePtr& shape : model.shapes) draw_shape(painter, *shape, mosaic_src, model.sel);
    painter.end();
    return crop;
}

QImage output_image(const CaptureModel& model) { return compose(model, model.img.copy(current_rect_phys(model))); }

}  // namespace lumicrop
