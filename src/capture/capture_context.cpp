#include "capture/capture_context.h"

#include <algorithm>

#include "capture/overlay.h"

namespace lumicrop {

void CaptureContext::touch() {
    last_active = wall_clock_now();
    if (_wd) _wd->arm();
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

QRect current_rect_phys(const CaptureContext& ctx) {
    return rect_phys(ctx.overlay ? ctx.overlay->sel : QRect(), ctx.sx, ctx.sy, ctx.pw, ctx.ph);
}

}  // namespace lumicrop
