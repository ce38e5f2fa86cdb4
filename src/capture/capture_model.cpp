#include "capture/capture_model.h"

#include <algorithm>
#include <cmath>

namespace lumicrop {

ShapePtr CaptureModel::hit_text(const QPoint& rel) const {
    for (auto it = shapes.crbegin(); it != shapes.crend(); ++it)
        if ((*it)->kind == ShapeKind::text && text_bbox(**it).contains(rel)) return *it;
    return nullptr;
}

void CaptureModel::move_selection(const QRect& to) {
    const QPoint shift = sel.topLeft() - to.topLeft();
    sel = to;
    if (shift.isNull()) return;
    for (const ShapePtr& shape : shapes)
        for (QPoint& point : shape->pts) point += shift;
}

void CaptureModel::select_image_rect(int screen_row, const QRect& image_rect) {
    const RectF local = image_rect_to_local(screens.rows[screen_row], to_rect(image_rect));
    constexpr double EPSILON = 1e-9;  // products with scales such as 1.25 land a hair off whole numbers
    const int left = static_cast<int>(std::ceil(local.left - EPSILON));
    const int top = static_cast<int>(std::ceil(local.top - EPSILON));
    const int right = static_cast<int>(std::floor(local.left + local.width + EPSILON));
    const int bottom = static_cast<int>(std::floor(local.top + local.height + EPSILON));
    sel_screen = screen_row;
    sel = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QRect to_qrect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }
Rect to_rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect CaptureModel::selection_bounds(int row) const {
    return to_qrect(intersected(screens.group_bounds(row), {0, 0, pw, ph}));
}

QRect current_rect_phys(const CaptureModel& model) {
    const QRect whole(0, 0, model.pw, model.ph);
    const QRect& sel = model.sel;
    if (!sel.isValid() || sel.width() <= 1 || sel.height() <= 1) return whole;
    const Rect r = selection_to_image(to_rect(sel), model.sel_row(), to_rect(model.selection_bounds(model.sel_screen)));
    if (r.width <= 0 || r.height <= 0) return whole;
    return to_qrect(r);
}

std::optional<QImage> make_mosaic_src(const CaptureModel& model) {
    return mosaic_of(model.img, current_rect_phys(model));
}

QImage compose(const CaptureModel& model, QImage crop) {
    if (model.shapes.isEmpty()) return crop;  // then no screen's scale is needed
    const QImage* mosaic_src = model.mosaic_src ? &*model.mosaic_src : nullptr;
    return burn_in(model.shapes, std::move(crop), model.scale(), mosaic_src, model.sel);
}

QImage output_image(const CaptureModel& model) { return compose(model, model.img.copy(current_rect_phys(model))); }

int selection_home_screen(const CaptureModel& model) {
    return model.screens.row_most_covered(to_rect(current_rect_phys(model)), model.sel_screen);
}

Rect selection_on(const CaptureModel& model, int row) {
    const Rect sel = to_rect(model.sel);
    if (row == model.sel_screen) return sel;
    const ScreenRow& from = model.sel_row();
    const ScreenRow& to = model.screens.rows[row];
    const PointF corner = map_local(from, to, {static_cast<double>(sel.left), static_cast<double>(sel.top)});
    const double ratio = from.scale / to.scale;
    return {static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)),
            static_cast<int>(std::lround(sel.width * ratio)), static_cast<int>(std::lround(sel.height * ratio))};
}

}  // namespace lumicrop
