// The overlay's pointer state machine: making and clearing the selection, drawing shapes with the current
// tool, dragging texts and opening them for editing.
#include <QCursor>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "capture/capture_context.h"
#include "capture/output.h"
#include "capture/overlay.h"
#include "capture/text_edit.h"
#include "capture/window_snap.h"
#include "core/log.h"

namespace lumicrop {

namespace {

constexpr double MIN_BOX = 3;  // a rectangle or ellipse smaller than this in either direction is dropped
constexpr int CLICK_SLOP = 3;  // a text drag that ends this close (Manhattan) to its press is a click

constexpr int HANDLE_REACH = 4;  // a press this close to an edge or corner of the selection takes it

// The selection's outermost logical pixels, where the border is: its first column and row, and its last.
struct OuterPixels {
    double left, top, right, bottom;
};
OuterPixels outer_pixels(const QRectF& sel) {
    return {sel.left(), sel.top(), sel.left() + sel.width() - 1, sel.top() + sel.height() - 1};
}

// The edges of the selection that a press at `pos` takes: two at a corner handle, one along an edge,
// none elsewhere.
Qt::Edges edges_at(const QRectF& sel, const QPoint& pos) {
    const OuterPixels o = outer_pixels(sel);
    const bool beside_x = pos.x() >= o.left - HANDLE_REACH && pos.x() <= o.right + HANDLE_REACH;
    const bool beside_y = pos.y() >= o.top - HANDLE_REACH && pos.y() <= o.bottom + HANDLE_REACH;
    Qt::Edges edges;
    if (beside_y && std::abs(pos.x() - o.left) <= HANDLE_REACH)
        edges |= Qt::LeftEdge;
    else if (beside_y && std::abs(pos.x() - o.right) <= HANDLE_REACH)
        edges |= Qt::RightEdge;
    if (beside_x && std::abs(pos.y() - o.top) <= HANDLE_REACH)
        edges |= Qt::TopEdge;
    else if (beside_x && std::abs(pos.y() - o.bottom) <= HANDLE_REACH)
        edges |= Qt::BottomEdge;
    return edges;
}

// Whether the pixel at `pos` lies in the selection.
bool inside(const QRectF& sel, const QPoint& pos) {
    return pos.x() >= sel.left() && pos.x() < sel.left() + sel.width() && pos.y() >= sel.top() &&
           pos.y() < sel.top() + sel.height();
}

constexpr Qt::Edges ALL_EDGES = Qt::LeftEdge | Qt::RightEdge | Qt::TopEdge | Qt::BottomEdge;

Qt::CursorShape cursor_for(Qt::Edges edges) {
    if (edges == ALL_EDGES) return Qt::SizeAllCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// `start` with its `edges` moved by `delta`, inside `bounds` (image coordinates). Moving every edge moves the whole
// selection, which then keeps its size; an edge dragged past its opposite one turns the selection over.
QRect adjusted(const QRect& start, Qt::Edges edges, QPoint delta, const QRect& bounds) {
    int x0 = start.left(), y0 = start.top();
    int x1 = x0 + start.width(), y1 = y0 + start.height();
    if (edges == ALL_EDGES) {
        delta.rx() = std::clamp(delta.x(), bounds.left() - x0, bounds.left() + bounds.width() - x1);
        delta.ry() = std::clamp(delta.y(), bounds.top() - y0, bounds.top() + bounds.height() - y1);
    }
    if (edges & Qt::LeftEdge) x0 += delta.x();
    if (edges & Qt::RightEdge) x1 += delta.x();
    if (edges & Qt::TopEdge) y0 += delta.y();
    if (edges & Qt::BottomEdge) y1 += delta.y();
    const QRect turned(QPoint(std::min(x0, x1), std::min(y0, y1)), QSize(std::abs(x1 - x0), std::abs(y1 - y0)));
    return turned.intersected(bounds);
}

bool is_box(const Shape& shape) { return shape.kind == ShapeKind::rect || shape.kind == ShapeKind::ellipse; }

bool worth_keeping(const Shape& shape) {
    if (is_box(shape)) {
        const QPointF a = shape.pts.first(), b = shape.pts.last();
        return std::abs(b.x() - a.x()) >= MIN_BOX && std::abs(b.y() - a.y()) >= MIN_BOX;
    }
    return shape.pts.size() >= 2;  // pen and mosaic
}

// Where a selection on its screen may lie, in that screen's local coordinates: on the screens of its scale
// that touch it. Across scales a selection would have no one size.
QRect reach_of(const CaptureModel& m) {
    const RectF reach = image_rect_to_local(m.sel_row(), to_rect(m.selection_bounds(m.sel_screen)));
    const auto first = [](double edge) { return static_cast<int>(std::ceil(edge - 1e-9)); };
    const QPoint corner(first(reach.left), first(reach.top));
    return {corner, QPoint(std::max(corner.x(), first(reach.left + reach.width) - 1),
                           std::max(corner.y(), first(reach.top + reach.height) - 1))};
}

// `pos` (the selection screen's local coordinates) moved into the selection's reach.
QPoint within_reach(const CaptureModel& m, QPoint pos) {
    const QRect reach = reach_of(m);
    return {std::clamp(pos.x(), reach.left(), reach.right()), std::clamp(pos.y(), reach.top(), reach.bottom())};
}

// How far the pointer went from `press` to `pos` (the selection screen's local coordinates), in image
// pixels: between the image pixels under the two, so that an edge taken on its pixel stays under the pointer.
QPoint image_shift(const CaptureModel& m, const QPoint& press, const QPoint& pos) {
    const auto under = [&m](const QPoint& p) {
        const PointF at = local_to_image(m.sel_row(), {static_cast<double>(p.x()), static_cast<double>(p.y())});
        return QPoint(static_cast<int>(std::floor(at.x + 1e-9)), static_cast<int>(std::floor(at.y + 1e-9)));
    };
    return under(pos) - under(press);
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
        const QPoint pos = to_selection_space(view, local);
        const QRectF sel = model().sel_local();
        const QPointF rel = pos - sel.topLeft();
        if (ShapePtr text = model().hit_text(rel)) {  // whatever the tool
            _text_drag = TextDrag{text, rel, text->pts.first()};
            return;
        }
        // A handle or edge resizes whatever the tool; with no tool, a press inside moves the selection.
        Qt::Edges edges = edges_at(sel, pos);
        if (!edges && !model().tool && inside(sel, pos)) edges = ALL_EDGES;
        if (edges) {
            _adjusting = SelectionAdjust{edges, model().sel_phys, pos};
            hide_toolbar();
            return;
        }
        if (model().tool == ShapeKind::text) {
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
    // A new selection, on this screen, from a press outside the current one: whatever was drawn on the old
    // one goes with it.
    clicked_window_ = window_under(view, local);
    show_window_outline(std::nullopt);
    const QPoint pos = local.toPoint();
    origin = pos;
    const bool marked = !model().shapes.isEmpty();
    model().drop_marks();  // and what could be redone
    model().select_local(view.screen(), QRect(pos, pos));
    dragging = true;
    show_hint(false);
    if (marked) {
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
    model().clear_selection();
    drawing_shape.reset();
    _text_drag.reset();
    _adjusting.reset();
    update_undo();
    show_hint(true);
    hide_toolbar();
    update_views();
}

void Overlay::mouse_move(ScreenView& view, QMouseEvent* event) {
    // Moves are not activity: no touch here.
    const QPoint pos = to_selection_space(view, event->position());
    const QRectF sel = model().sel_local();
    const QPointF rel = pos - sel.topLeft();
    if (dragging) {
        // Whole logical pixels around what the selection covers: its edges may lie between them.
        const QRect before = sel.toAlignedRect();
        model().select_local(model().sel_screen, QRect(*origin, within_reach(model(), pos)).normalized());
        update_selection_change(before);
    } else if (_adjusting) {
        adjust_selection(pos);
    } else if (_text_drag) {
        _text_drag->shape->pts.first() = _text_drag->anchor + (rel - _text_drag->press);
        update_views();
    } else if (drawing_shape) {
        QVector<QPointF>& pts = drawing_shape->pts;
        if (is_box(*drawing_shape))
            pts.last() = rel;
        else if ((rel - pts.last()).manhattanLength() > 1)  // keeps point lists short
            pts.append(rel);
        update_views();
    } else if (model().has_usable_selection()) {
        const Qt::Edges edges = edges_at(sel, pos);
        const bool movable = !model().tool && inside(sel, pos);
        if (model().hit_text(rel))
            view.setCursor(Qt::SizeAllCursor);
        else if (edges)
            view.setCursor(cursor_for(edges));
        else
            view.setCursor(movable ? Qt::SizeAllCursor : Qt::CrossCursor);
    } else if (!model().sel_phys.isValid()) {
        show_window_outline(window_under(view, event->scenePosition()));
    }
    // The window's own position of the pointer keeps its fraction (position() is rounded to whole logical
    // pixels): at 200 % it tells which of a logical pixel's 2 x 2 physical pixels the pointer is on.
    follow_pointer(view, event->scenePosition());
}

void Overlay::mouse_release(ScreenView& view, QMouseEvent* event) {
    // The release position moves nothing: only the moves did.
    if (event->button() != Qt::LeftButton) return;
    if (dragging)
        end_selection_drag();
    else if (_adjusting)
        end_selection_adjust();
    else if (_text_drag)
        end_text_drag(to_selection_space(view, event->position()));
    else if (drawing_shape)
        end_drawing();
}

void Overlay::end_selection_drag() {
    dragging = false;
    const QRect sel = model().sel();
    log(QString::asprintf("drag end: sel=(%d,%d) %dx%d", sel.left(), sel.top(), sel.width(), sel.height())
            .toStdString());
    if (sel.width() < MIN_SELECTION || sel.height() < MIN_SELECTION) {
        if (select_clicked_window()) {
            show_toolbar();
            update_views();
            return;
        }
        model().clear_selection();
        show_hint(true);
        update_views();
        return;
    }
    show_toolbar();
    update_views();
}

std::optional<Overlay::WindowOutline> Overlay::window_under(const ScreenView& view, QPointF local) {
    const ScreenRow& row = model().screens.rows[view.screen()];
    const PointF image = local_to_image(row, {local.x(), local.y()});
    const std::optional<Rect> window =
        window_snap(ctx_.desktop_windows(), model().screens, view.screen(), static_cast<int>(std::floor(image.x)),
                    static_cast<int>(std::floor(image.y)));
    if (!window) return std::nullopt;
    return WindowOutline{view.screen(), *window};
}

void Overlay::show_window_outline(const std::optional<WindowOutline>& outline) {
    if (outline == window_outline_) return;
    // The outline lies just inside the window's edges. What is repainted is one rectangle per screen
    // around the old and the new outline: the dimmed desktop is painted row by row, at a cost for every
    // row and for every rectangle of the region (a ring of thin strips costs more than the rectangle it
    // bounds, two rectangles more than the screen; bench/hover_bench.cpp).
    QHash<int, QRect> dirty;
    for (const std::optional<WindowOutline>& o : {window_outline_, outline}) {
        if (!o) continue;
        const RectF local = image_rect_to_local(model().screens.rows[o->row], o->image);
        dirty[o->row] |= QRectF(local.left, local.top, local.width, local.height).toAlignedRect();
    }
    window_outline_ = outline;
    for (auto it = dirty.cbegin(); it != dirty.cend(); ++it) views_.value(it.key(), this)->update(it.value());
}

void Overlay::outline_window_at_pointer() {
    if (model().sel_phys.isValid() || dragging) return;
    const QPoint at = QCursor::pos();
    for (ScreenView* view : views_)
        if (view->geometry().contains(at)) show_window_outline(window_under(*view, view->mapFromGlobal(QPointF(at))));
}

bool Overlay::select_clicked_window() {
    const std::optional<WindowOutline> clicked = std::exchange(clicked_window_, std::nullopt);
    if (!clicked) return false;
    model().select_image_rect(clicked->row, to_qrect(clicked->image));
    const QRect sel = model().sel();
    if (sel.width() < MIN_SELECTION || sel.height() < MIN_SELECTION) return false;
    const Rect& w = clicked->image;
    log(QString::asprintf("window selected: image=(%d,%d) %dx%d sel=(%d,%d) %dx%d", w.left, w.top, w.width, w.height,
                          sel.left(), sel.top(), sel.width(), sel.height())
            .toStdString());
    return true;
}

void Overlay::adjust_selection(const QPoint& pos) {
    const SelectionAdjust& a = *_adjusting;
    const CaptureModel& m = model();
    model().move_selection(adjusted(a.start, a.edges, image_shift(m, a.press, pos), m.selection_bounds(m.sel_screen)));
    update_views();
}

void Overlay::end_selection_adjust() {
    const SelectionAdjust a = *_adjusting;
    _adjusting.reset();
    // Too small to keep: back to where it was, marks and all.
    const int least = model().min_selection_phys();
    if (model().sel_phys.width() < least || model().sel_phys.height() < least) model().move_selection(a.start);
    const QRect sel = model().sel();
    log(QString::asprintf("selection %s: sel=(%d,%d) %dx%d", a.edges == ALL_EDGES ? "moved" : "resized", sel.left(),
                          sel.top(), sel.width(), sel.height())
            .toStdString());
    show_toolbar();
    update_views();
}

void Overlay::end_text_drag(const QPoint& pos) {
    const TextDrag drag = *_text_drag;
    _text_drag.reset();
    const QPointF rel = pos - model().sel_local().topLeft();
    if ((rel - drag.press).manhattanLength() <= CLICK_SLOP) edit_text(drag.shape);
    update_views();
}

void Overlay::end_gesture() {
    if (dragging)
        end_selection_drag();
    else if (_adjusting)
        end_selection_adjust();
    else if (_text_drag)
        _text_drag.reset();  // the text is where the pointer took it; a click would only have opened it
    else if (drawing_shape)
        end_drawing();
}

void Overlay::end_drawing() {
    ShapePtr shape = std::move(drawing_shape);
    drawing_shape.reset();
    if (worth_keeping(*shape)) {
        model().add_shape(shape);
        update_undo();
    }
    update_views();
}

}  // namespace lumicrop
