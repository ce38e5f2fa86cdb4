/*
 * Keeps the selection in image pixels and derives its logical rectangle from it on demand, so
 * repeated nudges gather no rounding error. Marks live relative to the selection's corner, so a
 * change of corner must go through the code that shifts them, or they slide on the screen. Output
 * takes the selection's rectangle, copies that part of the frozen image and burns the marks in.
 * Nothing here refreshes the stored mosaic source: a caller that moves or resizes the selection
 * has to make it again.
 */
#include "capture/capture_model.h"

#include <algorithm>
#include <cmath>

namespace lumicrop {

ShapePtr CaptureModel::hit_text(const QPointF& rel) const {
    // Searches from the newest mark back, so the text drawn on top is the one found.
    for (auto it = shapes.crbegin(); it != shapes.crend(); ++it)
        if ((*it)->kind == ShapeKind::text && text_bbox(**it).contains(rel)) return *it;
    return nullptr;
}

QRectF CaptureModel::sel_local() const {
    if (sel_phys.isNull()) return {};
    const RectF r = image_rect_to_local(sel_row(), to_rect(sel_phys));
    return {r.left, r.top, r.width, r.height};
}

QRect CaptureModel::sel() const {
    if (sel_phys.isNull()) return {};
    return to_qrect(image_to_selection(to_rect(sel_phys), sel_row()));
}

int CaptureModel::min_selection_phys() const { return image_length(MIN_SELECTION, scale()); }

void CaptureModel::select_local(int row, const QRect& local) {
    // Must be set first: sel_row() below looks the screen up through sel_screen, and would
    // otherwise convert with the previous screen's scale.
    sel_screen = row;
    sel_phys = to_qrect(selection_to_image(to_rect(local), sel_row(), to_rect(selection_bounds(row))));
}

void CaptureModel::select_image_rect(int screen_row, const QRect& image_rect) {
    drop_marks();
    sel_screen = screen_row;
    sel_phys = image_rect.intersected(selection_bounds(screen_row));
}

void CaptureModel::clear_selection() {
    drop_marks();
    sel_phys = QRect();
}

void CaptureModel::drop_marks() {
    shapes.clear();
    undone.clear();
}

void CaptureModel::move_selection(const QRect& to) {
    // Image pixels of the corner's move, as selection coordinates: a fraction where one image pixel is
    // less than a logical one.
    const QPoint moved = sel_phys.topLeft() - to.topLeft();
    sel_phys = to;
    if (moved.isNull()) return;
    // At scale 2, a corner moved one image pixel right gives moved.x() = -1 and a shift of -0.5,
    // which cancels the corner's move.
    const QPointF shift(moved.x() / scale(), moved.y() / scale());
    // Undone marks shift too, so that a later redo puts them back where they stood on the screen.
    // The points are changed in place, so every holder of the same ShapePtr sees the shift.
    for (const QList<ShapePtr>* list : {&shapes, &undone})
        for (const ShapePtr& shape : *list)
            for (QPointF& point : shape->pts) point += shift;
}

bool CaptureModel::move_by(const QPoint& step) {
    const QRect to = sel_phys.translated(step);
    // A step that would cross the bounds is refused whole, not shortened to fit.
    if (sel_phys.isNull() || !selection_bounds(sel_screen).contains(to)) return false;
    move_selection(to);
    return true;
}

bool CaptureModel::resize_by(const QPoint& step) {
    const QRect to(sel_phys.topLeft(), sel_phys.size() + QSize(step.x(), step.y()));
    const int least = min_selection_phys();
    if (sel_phys.isNull() || to.width() < least || to.height() < least || !selection_bounds(sel_screen).contains(to))
        return false;
    sel_phys = to;  // the corner stays, and the marks with it
    return true;
}

void CaptureModel::add_shape(ShapePtr shape) {
    shapes.append(std::move(shape));
    undone.clear();
}

bool CaptureModel::undo() {
    if (shapes.isEmpty()) return false;
    // Taking from the end of one list and appending to the end of the other makes redo return
    // marks in the reverse order of their undoing.
    undone.append(shapes.takeLast());
    return true;
}

bool CaptureModel::redo() {
    if (undone.isEmpty()) return false;
    shapes.append(undone.takeLast());
    return true;
}

QRect to_qrect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }
Rect to_rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect CaptureModel::selection_bounds(int row) const {
    return to_qrect(intersected(screens.group_bounds(row), {0, 0, pw, ph}));
}

QRect current_rect_phys(const CaptureModel& model) {
    const QRect whole(0, 0, model.pw, model.ph);
    const QRect sel = model.sel();
    // A selection one logical pixel wide or high counts as none, so the result is the whole image.
    if (!sel.isValid() || sel.width() <= 1 || sel.height() <= 1) return whole;
    const QRect r = model.sel_phys.intersected(model.selection_bounds(model.sel_screen));
    if (r.width() <= 0 || r.height() <= 0) return whole;
    return r;
}

std::optional<QImage> make_mosaic_src(const CaptureModel& model) {
    return mosaic_of(model.img, current_rect_phys(model));
}

QImage compose(const CaptureModel& model, QImage crop) {
    if (model.shapes.isEmpty()) return crop;  // then no screen's scale is needed
    const QImage* mosaic_src = model.mosaic_src ? &*model.mosaic_src : nullptr;
    return burn_in(model.shapes, std::move(crop), model.scale(), mosaic_src, model.sel_local());
}

QImage output_image(const CaptureModel& model) { return compose(model, model.img.copy(current_rect_phys(model))); }

int selection_home_screen(const CaptureModel& model) {
    return model.screens.row_most_covered(to_rect(current_rect_phys(model)), model.sel_screen);
}

Rect selection_on(const CaptureModel& model, int row) {
    // Every logical pixel that shows some of the selection, whole: a window placed around it (the long
    // capture's frame) then covers none of its pixels, also where its edges lie between logical pixels.
    constexpr double EPSILON = 1e-9;
    const RectF r = image_rect_to_local(model.screens.rows[row], to_rect(model.sel_phys));
    // The epsilon absorbs floating-point noise: an edge computed as 100.0000000001 would otherwise
    // round up to 101 and take in an extra pixel. Real fractions still widen the result: left 50.5
    // and width 50 give 50 to 101, 51 wide.
    const int left = static_cast<int>(std::floor(r.left + EPSILON)),
              top = static_cast<int>(std::floor(r.top + EPSILON));
    const int right = static_cast<int>(std::ceil(r.left + r.width - EPSILON));
    const int bottom = static_cast<int>(std::ceil(r.top + r.height - EPSILON));
    return {left, top, right - left, bottom - top};
}

}  // namespace lumicrop
