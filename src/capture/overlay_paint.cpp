// The overlay's picture: the frozen desktop dimmed, the selection undimmed with its border, handles and
// size, and the annotations on it.
#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <system_error>
#include <thread>

#include "capture/capture_context.h"
#include "capture/capture_start.h"
#include "capture/overlay.h"
#include "core/identity.h"

namespace lumicrop {

namespace {

const QColor ACCENT(ACCENT_RGB);
const QColor DIMMING(0, 0, 0, DIM_ALPHA);  // the frozen screen's too
const QColor LABEL_BACKGROUND(30, 30, 30, 220);
constexpr int HANDLE = 5;
constexpr int LABEL_HEIGHT = 20;
constexpr int LABEL_PADDING = 12;  // horizontal, both sides together
constexpr int LABEL_ABOVE_MIN_TOP = 28;
constexpr std::size_t PAGE = 4096;

// Writes one byte into every page of [from, from + bytes), so that the system hands them out now.
void take_in_pages(uchar* from, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += PAGE) from[i] = 0;
}

// A frame one logical pixel wide on `r`'s outermost logical pixels (the selection's border, a window's
// outline): its first and last rows and columns.
void fill_frame(QPainter& painter, const QRectF& r) {
    const double right = r.left() + r.width() - 1, bottom = r.top() + r.height() - 1;
    painter.fillRect(QRectF(r.left(), r.top(), r.width(), 1), ACCENT);
    painter.fillRect(QRectF(r.left(), bottom, r.width(), 1), ACCENT);
    painter.fillRect(QRectF(r.left(), r.top(), 1, r.height()), ACCENT);
    painter.fillRect(QRectF(right, r.top(), 1, r.height()), ACCENT);
}

// Where the size label of `sel` goes, for a text `text_width` wide: above the selection, or inside its
// top when there is no room above.
QRectF label_box(const QRectF& sel, int text_width) {
    const double top = sel.top() > LABEL_ABOVE_MIN_TOP ? sel.top() - LABEL_HEIGHT - 4 : sel.top() + 6;
    return {sel.left(), top, static_cast<double>(text_width + LABEL_PADDING), static_cast<double>(LABEL_HEIGHT)};
}

}  // namespace

void Overlay::paint_view(ScreenView& view, QPainter& painter) {
    // The hint follows the first frame.
    if (&view == this && !hint && !hint_scheduled_) {
        hint_scheduled_ = true;
        QTimer::singleShot(0, this, &Overlay::make_hint);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const CaptureModel& m = model();
    if (view.first_frame_) {
        view.first_frame_ = false;
        paint_first_frame(view, painter);
        first_frame_shown();
    } else {
        paint_desktop(view, painter);
    }
    if (!m.sel_phys.isValid() && window_outline_) paint_window_outline(view, painter);
    if (!m.sel_phys.isValid() || m.sel().width() <= 1) return;
    // The selection reaches only screens of its own scale, where its coordinates and this window's
    // differ by a shift.
    const ScreenRow& here = m.screens.rows[view.screen()];
    if (view.screen() != m.sel_screen && std::abs(here.scale - m.scale()) > 1e-9) return;
    const PointF shift = map_local(m.sel_row(), here, {0, 0});
    painter.save();
    painter.translate(shift.x, shift.y);
    paint_selection(painter);
    painter.restore();
}

void Overlay::paint_desktop(const ScreenView& view, QPainter& painter) {
    const ScreenRow& row = model().screens.rows[view.screen()];
    // This screen's pixels of the frozen image, one to one at the window's own density; drawn straight
    // from the model, never copied.
    const QRectF target(0, 0, row.phys.width / row.scale, row.phys.height / row.scale);
    if (!target.contains(QRectF(view.rect()))) painter.fillRect(view.rect(), Qt::black);  // a screen not grabbed whole
    painter.drawImage(target, model().img, QRectF(to_qrect(row.phys)));
    painter.fillRect(view.rect(), DIMMING);
}

void Overlay::paint_first_frame(ScreenView& view, QPainter& painter) {
    // The first frame writes all of a new full-screen backing store: memory that the system hands out
    // page by page as it is first written, which costs more than the painting itself (15-20 us a page
    // on the machines measured, some 35 ms at 1920 x 1080; bench/README.md). A helper thread takes in
    // the lower half's pages while this one paints the upper half; then the lower half is painted.
    QBackingStore* store = view.backingStore();
    auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
    const int split = view.height() / 2;
    // Only when painting to the screen (not, say, into a grab of the window).
    if (!image || image->isNull() || painter.paintEngine()->paintDevice() != image || split < 1) {
        paint_desktop(view, painter);
        return;
    }
    const int first_row = std::min(image->height(), static_cast<int>(std::ceil(split * view.devicePixelRatioF())));
    uchar* lower = image->scanLine(0) + static_cast<std::size_t>(image->bytesPerLine()) * first_row;
    const std::size_t lower_bytes = static_cast<std::size_t>(image->bytesPerLine()) * (image->height() - first_row);
    std::thread helper;
    try {
        helper = std::thread(take_in_pages, lower, lower_bytes);
    } catch (const std::system_error&) {
        paint_desktop(view, painter);  // no thread to be had: the pages come in as they are painted
        return;
    }
    const QRect upper(0, 0, view.width(), split), rest(0, split, view.width(), view.height() - split);
    painter.save();
    painter.setClipRect(upper, Qt::IntersectClip);
    paint_desktop(view, painter);
    painter.restore();
    helper.join();  // its writes land before the lower half is painted over them
    painter.save();
    painter.setClipRect(rest, Qt::IntersectClip);
    paint_desktop(view, painter);
    painter.restore();
}

void Overlay::paint_window_outline(const ScreenView& view, QPainter& painter) {
    if (window_outline_->row != view.screen()) return;
    const RectF r = image_rect_to_local(model().screens.rows[view.screen()], window_outline_->image);
    // Just inside the window's edges, like the selection's border.
    fill_frame(painter, QRectF(r.left, r.top, r.width, r.height));
}

void Overlay::paint_selection(QPainter& painter) {
    // In the selection screen's coordinates, where the selection's edges may lie between logical pixels:
    // everything is placed in floating point, so that at any scale it lands on the selection's own
    // physical pixels.
    const CaptureModel& m = model();
    const QRectF sel = m.sel_local();
    painter.drawImage(sel, m.img, QRectF(m.sel_phys));

    fill_frame(painter, sel);
    const double right = sel.left() + sel.width() - 1, bottom = sel.top() + sel.height() - 1;

    const QPointF to_corner(HANDLE / 2, HANDLE / 2);
    for (const QPointF& corner :
         {sel.topLeft(), QPointF(right, sel.top()), QPointF(sel.left(), bottom), QPointF(right, bottom)})
        painter.fillRect(QRectF(corner - to_corner, QSizeF(HANDLE, HANDLE)), ACCENT);

    paint_size_label(painter);
    if (!m.shapes.isEmpty() || drawing_shape) paint_shapes(painter);
}

QRect Overlay::size_label_box(const QRect& sel) const {
    // What the label of `sel` may take: its size uncut at the screen's edges has as many digits or more.
    // The overlay's font is the painter's.
    const double scale = model().scale();
    const QString text = QString::asprintf("%d \u00D7 %d", static_cast<int>(sel.width() * scale),
                                           static_cast<int>(sel.height() * scale));
    return label_box(QRectF(sel), fontMetrics().horizontalAdvance(text)).toAlignedRect();
}

void Overlay::paint_size_label(QPainter& painter) {
    const CaptureModel& m = model();
    const QRectF sel = m.sel_local();
    // The size of what a copy takes, in physical pixels.
    const QRect taken = current_rect_phys(m);
    const QString text = QString::asprintf("%d \u00D7 %d", taken.width(), taken.height());
    const QRectF box = label_box(sel, painter.fontMetrics().horizontalAdvance(text));
    painter.setPen(Qt::NoPen);
    painter.setBrush(LABEL_BACKGROUND);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(box, Qt::AlignCenter, text);
}

void Overlay::paint_shapes(QPainter& painter) {
    const CaptureModel& m = model();
    const QRectF sel = m.sel_local();
    painter.save();
    painter.translate(sel.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage* source = m.mosaic_src ? &*m.mosaic_src : nullptr;
    for (const ShapePtr& shape : m.shapes)
        if (shape != m._editing_shape) draw_shape(painter, *shape, source, sel);  // the editor shows that one
    if (drawing_shape) draw_shape(painter, *drawing_shape, source, sel);
    painter.restore();
}

}  // namespace lumicrop
