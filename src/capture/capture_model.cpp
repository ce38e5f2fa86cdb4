#include "capture/capture_model.h"

#include <algorithm>

namespace lumicrop {

ShapePtr CaptureModel::hit_text(const QPoint& rel) const {
    for (auto it = shapes.crbegin(); it != shapes.crend(); ++it)
        if ((*it)->kind == "text" && text_bbox(**it).contains(rel)) return *it;
    return nullptr;
}

void CaptureModel::move_selection(const QRect& to) {
    const QPoint shift = sel.topLeft() - to.topLeft();
    sel = to;
    if (shift.isNull()) return;
    for (const ShapePtr& shape : shapes)
        for (QPoint& point : shape->pts) point += shift;
}

QRect rect_phys(const QRect& sel, double sx, double sy, int pw, int ph) {
    const QRect whole(0, 0, pw, ph);
    if (!sel.isValid() || sel.width() <= 1 || sel.height() <= 1) return whole;
    int x = std::max(0, static_cast<int>(sel.left() * sx));
    int y = std::max(0, static_cast<int>(sel.top() * sy));
    int w = std::min(pw - x, static_cast<int>(sel.width() * sx));
    int h = std::min(ph - y, static_cast<int>(sel.height() * sy));
    if (w <= 0 || h <= 0) return whole;
    return {x, y, w, h};
}

QRect current_rect_phys(const CaptureModel& model) {
    return rect_phys(model.sel, model.sx, model.sy, model.pw, model.ph);
}

}  // namespace lumicrop
