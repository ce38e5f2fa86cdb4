#include "capture/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace lumicrop {

namespace {

const QColor INK("#E6E6E6");
const QColor DONE_GREEN("#5AD86B");
const QColor SWATCH_OUTLINE("#909090");
constexpr qreal DISABLED_OPACITY = 0.3;

// A transparent square pixmap of `edge` logical pixels at `dpr`, painted by `draw` in logical pixels
// with antialiasing.
QPixmap drawn(int edge, qreal dpr, const std::function<void(QPainter&)>& draw) {
    const int device_edge = qRound(edge * dpr);
    QPixmap pixmap(device_edge, device_edge);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

void fill_polygon(QPainter& painter, std::initializer_list<QPointF> points) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(INK);
    painter.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void draw_kind(QPainter& painter, IconKind kind) {
    painter.setPen(QPen(INK, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case IconKind::rect: painter.drawRoundedRect(QRectF(4, 6, 16, 12), 3, 3); return;
    case IconKind::ellipse: painter.drawEllipse(QRectF(4, 6, 16, 12)); return;
    case IconKind::pen:
        // A pencil leaning right: the shaft's two sides, its end, and the tip.
        painter.save();
        painter.translate(12, 12);
        painter.rotate(45);
        painter.drawLine(QPointF(-2, -6), QPointF(-2, 5));
        painter.drawLine(QPointF(2, -6), QPointF(2, 5));
        painter.drawLine(QPointF(-2, -6), QPointF(2, -6));
        fill_polygon(painter, {{-2, 5}, {2, 5}, {0, 9}});
        painter.restore();
        return;
    case IconKind::text: {
        QFont font;  // the default family
        font.setPixelSize(15);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("T"));
        return;
    }
    case IconKind::mosaic: {
        painter.setPen(Qt::NoPen);
        const struct {
            QPointF corner;
            int grey;
        } dots[] = {{{5, 5}, 110}, {{13, 5}, 195}, {{5, 13}, 195}, {{13, 13}, 75}};
        for (const auto& dot : dots) {
            painter.setBrush(QColor(dot.grey, dot.grey, dot.grey));
            painter.drawEllipse(QRectF(dot.corner, QSizeF(6, 6)));
        }
        return;
    }
    case IconKind::undo: {
        // Up the right side, over the top to the left, and an arrowhead pointing left.
        QPainterPath path(QPointF(19, 17));
        path.lineTo(19, 11);
        path.arcTo(QRectF(7, 5, 12, 12), 0, 180);
        painter.drawPath(path);
        fill_polygon(painter, {{4, 11}, {11, 7}, {11, 15}});
        return;
    }
    case IconKind::done: {
        QPainterPath tick(QPointF(5, 13));
        tick.lineTo(10, 18);
        tick.lineTo(19, 6);
        painter.setPen(QPen(DONE_GREEN, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
        return;
    }
    case IconKind::save:
        painter.drawLine(QPointF(12, 4), QPointF(12, 14));
        painter.drawLine(QPointF(8, 10), QPointF(12, 14));
        painter.drawLine(QPointF(16, 10), QPointF(12, 14));
        painter.drawLine(QPointF(5, 19), QPointF(19, 19));
        return;
    case IconKind::scroll:
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(8, 9), QPointF(12, 5));
        painter.drawLine(QPointF(16, 9), QPointF(12, 5));
        painter.drawLine(QPointF(8, 15), QPointF(12, 19));
        painter.drawLine(QPointF(16, 15), QPointF(12, 19));
        return;
    case IconKind::quit:
        painter.drawLine(QPointF(7, 7), QPointF(17, 17));
        painter.drawLine(QPointF(17, 7), QPointF(7, 17));
        return;
    }
}

// The same drawing faded: the toolkit's own disabled look barely changes light grey strokes on the dark
// bar, so a disabled button (undo with nothing to undo) would look usable.
QPixmap faded(const QPixmap& pixmap) {
    QPixmap out(pixmap.size());
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(DISABLED_OPACITY);
    painter.drawPixmap(0, 0, pixmap);
    return out;
}

// The icon drawn at one pixel per logical pixel and, on a scaled screen, at the screen's scale too, so
// that a 200 % desktop shows it sharp rather than blown up; each with its faded, disabled look.
QIcon icon_at_scales(const std::function<QPixmap(qreal)>& draw) {
    QIcon icon;
    QList<qreal> scales{1.0};
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (dpr > 1.0) scales.append(dpr);
    for (qreal scale : scales) {
        const QPixmap pixmap = draw(scale);
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(faded(pixmap), QIcon::Disabled);
    }
    return icon;
}

}  // namespace

IconKind tool_icon(ShapeKind kind) {
    switch (kind) {
    case ShapeKind::rect: return IconKind::rect;
    case ShapeKind::ellipse: return IconKind::ellipse;
    case ShapeKind::pen: return IconKind::pen;
    case ShapeKind::text: return IconKind::text;
    case ShapeKind::mosaic: return IconKind::mosaic;
    }
    return IconKind::rect;  // not reached: every kind has its drawing above
}

QPixmap icon_pixmap(IconKind kind, qreal dpr) {
    return drawn(TOOL_ICON, dpr, [kind](QPainter& painter) { draw_kind(painter, kind); });
}

QPixmap color_pixmap(PaletteColor color, qreal dpr) {
    return drawn(COLOR_ICON, dpr, [color](QPainter& painter) {
        painter.setPen(QPen(SWATCH_OUTLINE, 1));
        painter.setBrush(QColor::fromRgb(palette_rgb(color)));
        painter.drawEllipse(QRectF(2, 2, 12, 12));
    });
}

QIcon make_icon(IconKind kind) {
    return icon_at_scales([kind](qreal dpr) { return icon_pixmap(kind, dpr); });
}

QIcon color_icon(PaletteColor color) {
    return icon_at_scales([color](qreal dpr) { return color_pixmap(color, dpr); });
}

}  // namespace lumicrop
