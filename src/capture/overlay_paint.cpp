// The overlay's picture: the frozen desktop dimmed, the selection undimmed with its border, handles and
// size, and the annotations on it.
#include <QPainter>
#include <QTimer>

#include "capture/capture_context.h"
#include "capture/overlay.h"

namespace lumicrop {

namespace {

const QColor ACCENT(42, 169, 255);
const QColor DIMMING(0, 0, 0, 105);
const QColor LABEL_BACKGROUND(30, 30, 30, 220);
constexpr int HANDLE = 5;
constexpr int LABEL_HEIGHT = 20;
constexpr int LABEL_PADDING = 12;  // horizontal, both sides together
constexpr int LABEL_ABOVE_MIN_TOP = 28;

}  // namespace

void Overlay::paintEvent(QPaintEvent*) {
    // Once this first frame is on its way to the screen, the hint follows.
    if (!hint) QTimer::singleShot(0, this, &Overlay::make_hint);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const CaptureModel& m = model();
    const QRect desktop(0, 0, m.lw, m.lh);
    // The frozen image is drawn straight from the model, never copied.
    painter.drawImage(desktop, m.img);
    painter.fillRect(desktop, DIMMING);
    if (m.sel.isValid() && m.sel.width() > 1) paint_selection(painter);
}

void Overlay::paint_selection(QPainter& painter) {
    const CaptureModel& m = model();
    const QRect& sel = m.sel;
    const QRectF source(sel.left() * m.sx, sel.top() * m.sy, sel.width() * m.sx, sel.height() * m.sy);
    painter.drawImage(QRectF(sel), m.img, source);

    // A 1-pixel pen on an integer rectangle covers one pixel more on the right and bottom.
    painter.setPen(QPen(ACCENT, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(sel.adjusted(0, 0, -1, -1));

    for (const QPoint& corner : {sel.topLeft(), sel.topRight(), sel.bottomLeft(), sel.bottomRight()})
        painter.fillRect(QRect(corner - QPoint(HANDLE / 2, HANDLE / 2), QSize(HANDLE, HANDLE)), ACCENT);

    paint_size_label(painter);
    if (!m.shapes.isEmpty() || drawing_shape) paint_shapes(painter);
}

void Overlay::paint_size_label(QPainter& painter) {
    const CaptureModel& m = model();
    const QRect& sel = m.sel;
    // The selection's size in physical pixels.
    const QString text =
        QString::asprintf("%d \u00D7 %d", static_cast<int>(sel.width() * m.sx), static_cast<int>(sel.height() * m.sy));
    const int top = sel.top() > LABEL_ABOVE_MIN_TOP ? sel.top() - LABEL_HEIGHT - 4 : sel.top() + 6;
    const QRect box(sel.left(), top, painter.fontMetrics().horizontalAdvance(text) + LABEL_PADDING, LABEL_HEIGHT);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LABEL_BACKGROUND);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(box, Qt::AlignCenter, text);
}

void Overlay::paint_shapes(QPainter& painter) {
    const CaptureModel& m = model();
    painter.save();
    painter.translate(m.sel.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage* source = m.mosaic_src ? &*m.mosaic_src : nullptr;
    for (const ShapePtr& shape : m.shapes)
        if (shape != m._editing_shape) draw_shape(painter, *shape, source, m.sel);  // the editor shows that one
    if (drawing_shape) draw_shape(painter, *drawing_shape, source, m.sel);
    painter.restore();
}

}  // namespace lumicrop
