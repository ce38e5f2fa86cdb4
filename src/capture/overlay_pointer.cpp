// The overlay's pointer state machine: making and clearing the selection, drawing shapes with the current
// tool, dragging texts and opening them for editing.
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "capture/capture_context.h"
#include "capture/output.h"
#include "capture/overlay.h"
#include "capture/text_edit.h"
#include "core/log.h"

namespace lumicrop {

namespace {

constexpr int MIN_SELECTION = 4;  // a drag smaller than this in either direction makes no selection
constexpr double MIN_BOX = 3;     // a rectangle or ellipse smaller than this in either direction is dropped
constexpr int CLICK_SLOP = 3;     // a text drag that ends this close (Manhattan) to its press is a click

bool is_box(const Shape& shape) { return shape.kind == "rect" || shape.kind == "ellipse"; }

bool worth_keeping(const Shape& shape) {
    if (is_box(shape)) {
        const QPointF a = shape.pts.first(), b = shape.pts.last();
        return std::abs(b.x() - a.x()) >= MIN_BOX && std::abs(b.y() - a.y()) >= MIN_BOX;
    }
    return shape.pts.size() >= 2;  // pen and mosaic
}

// `pos` (the selection screen's local coordinates) moved onto the screens a selection that starts there
// may reach: those of its scale that touch it. Across scales a selection would have no one size.
QPoint within_reach(const CaptureModel& m, QPoint pos) {
    const RectF reach = image_rect_to_local(m.sel_row(), to_rect(m.selection_bounds(m.sel_screen)));
    const auto first = [](double edge) { return static_cast<int>(std::ceil(edge - 1e-9)); };
    pos.setX(std::clamp(pos.x(), first(reach.left), std::max(first(reach.left), first(reach.left + reach.width) - 1)));
    pos.setY(std::clamp(pos.y(), first(reach.top), std::max(first(reach.top), first(reach.top + reach.height) - 1)));
    return pos;
}

}  // namespace

QPoint Overlay::to_selection_space(const ScreenView& view, QPointF local) const {
    const CaptureModel& m = model();
    if (view.screen() == m.sel_screen) return local.toPoint();
    const PointF p = map_local(m.screens.rows[view.screen()], m.sel_row(), {local.x(), local.y()});
    return QPointF(p.x, p.y).toPoint();
}

void Overlay::mouse_press(ScreenView& view, QMouseEvent* event) {
    ctx_.touch();
    // The keys follow the pointer to another screen's window.
    if (!view.isActiveWindow() && !(_text_editing && _text_editing->window() == &view)) view.activateWindow();
    if (event->button() == Qt::LeftButton)
        left_press(view, event->position());
    else if (event->button() == Qt::RightButton)
        right_press();
}

void Overlay::left_press(ScreenView& view, QPointF local) {
    if (_text_editing) commit_text(_text_editing, true);
    if (model().has_usable_selection()) {
        const QPoint rel = to_selection_space(view, local) - model().sel.topLeft();
        if (ShapePtr text = model().hit_text(rel)) {  // whatever the tool
            _text_drag = TextDrag{text, rel, text->pts.first()};
            return;
        }
        if (model().tool == QStringLiteral("text")) {
            place_text(rel);
            return;
        }
        if (model().tool) {
            drawing_shape = std::make_shared<Shape>(Shape{*model().tool, model().color, {rel}, {}});
            if (is_box(*drawing_shape)) drawing_shape->pts.append(rel);
            update_views();
            return;
        }
    }
    // A new selection, on this screen: whatever was drawn on the old one goes with it.
    model().sel_screen = view.screen();
    const QPoint pos = local.toPoint();
    origin = pos;
    model().sel = QRect(pos, pos);
    dragging = true;
    show_hint(false);
    if (!model().shapes.isEmpty()) {
        model().shapes.clear();
        _text_drag.reset();
        update_undo();
    }
    hide_toolbar();
    update_views();
}

void Overlay::right_press() {
    if (_text_editing) commit_text(_text_editing, false);
    if (!model().has_usable_selection()) {
        quit();
        return;
    }
    // The tool stays selected.
    model().sel = QRect();
    drawing_shape.reset();
    _text_drag.reset();
    model().shapes.clear();
    update_undo();
    show_hint(true);
    hide_toolbar();
    update_views();
}

void Overlay::mouse_move(ScreenView& view, QMouseEvent* event) {
    // Moves are not activity: no touch here.
    const QPoint pos = to_selection_space(view, event->position());
    const QPoint rel = pos - model().sel.topLeft();
    if (dragging) {
        model().sel = QRect(*origin, within_reach(model(), pos)).normalized();
        update_views();
    } else if (_text_drag) {
        _text_drag->shape->pts.first() = _text_drag->anchor + (rel - _text_drag->press);
        update_views();
    } else if (drawing_shape) {
        QVector<QPoint>& pts = drawing_shape->pts;
        if (is_box(*drawing_shape))
            pts.last() = rel;
        else if ((rel - pts.last()).manhattanLength() > 1)  // keeps point lists short
            pts.append(rel);
        update_views();
    } else if (model().has_usable_selection()) {
        view.setCursor(model().hit_text(rel) ? Qt::SizeAllCursor : Qt::CrossCursor);
    }
}

void Overlay::mouse_release(ScreenView& view, QMouseEvent* event) {
    // The release position moves nothing: only the moves did.
    if (event->button() != Qt::LeftButton) return;
    if (dragging)
        end_selection_drag();
    else if (_text_drag)
        end_text_drag(to_selection_space(view, event->position()));
    else if (drawing_shape)
        end_drawing();
}

void Overlay::end_selection_drag() {
    dragging = false;
    const QRect& sel = model().sel;
    log(QString::asprintf("drag end: sel=(%d,%d) %dx%d", sel.left(), sel.top(), sel.width(), sel.height())
            .toStdString());
    if (model().sel.width() < MIN_SELECTION || model().sel.height() < MIN_SELECTION) {
        model().sel = QRect();
        show_hint(true);
        update_views();
        return;
    }
    show_toolbar();
    update_views();
}

void Overlay::end_text_drag(const QPoint& pos) {
    const TextDrag drag = *_text_drag;
    _text_drag.reset();
    const QPoint rel = pos - model().sel.topLeft();
    if ((rel - drag.press).manhattanLength() <= CLICK_SLOP) edit_text(drag.shape);
    update_views();
}

void Overlay::end_drawing() {
    ShapePtr shape = std::move(drawing_shape);
    drawing_shape.reset();
    if (worth_keeping(*shape)) {
        model().shapes.append(shape);
        update_undo();
    }
    update_views();
}

}  // namespace lumicrop
