// The loupe on the overlay: which window shows it, what a pointer move repaints, and the C key's copy of
// the colour under the pointer. What it shows and where it goes: magnifier.cpp.
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "capture/capture_context.h"
#include "capture/magnifier.h"
#include "capture/output.h"
#include "capture/overlay.h"
#include "core/log.h"

namespace lumicrop {

bool Overlay::loupe_shown() const {
    // Gone once a selection is made (the toolbar is shown then) and while anything is drawn or moved on it.
    if (!_loupe || !isVisible() || _text_editing || drawing_shape || _adjusting || _text_drag) return false;
    return dragging || !model().has_usable_selection();
}

const ScreenView& Overlay::view_under(const ScreenView& view, QPointF local, QPointF& there) const {
    // A drag keeps the window it began on, which then reports positions beyond its edges, in its own scale:
    // the frozen image's pixel there tells the screen it lies on.
    const ScreenTable& table = model().screens;
    const PointF image = local_to_image(table.rows[view.screen()], {local.x(), local.y()});
    const int row = table.row_at(image);
    if (row == view.screen()) {
        there = local;
        return view;
    }
    const PointF p = image_to_local(table.rows[row], image);
    there = QPointF(p.x, p.y);
    return *views_.value(row, const_cast<Overlay*>(this));
}

void Overlay::follow_pointer(const ScreenView& view, QPointF local) {
    const bool was_shown = loupe_shown();
    const std::optional<LoupeSpot> before = _loupe;

    QPointF there;
    const ScreenView& under = view_under(view, local, there);
    QRect rect = loupe_rect(there.toPoint(), under.size(), loupe_size(under.devicePixelRatioF()));
    // Below the hint, which would lie over it: further from the pointer, never nearer.
    if (&under == this && hint && hint->isVisible() && rect.intersects(hint->geometry()) &&
        hint->geometry().bottom() + 1 + rect.height() <= height())
        rect.moveTop(std::max(rect.top(), hint->geometry().bottom() + 1));
    _loupe = LoupeSpot{under.screen(), there, rect};
    // The loupe's edges lie on whole device pixels, which at a fractional scale may reach a little past its
    // logical rectangle: one logical pixel more is repainted.
    const auto repaint = [this](const LoupeSpot& spot) {
        views_[spot.screen]->update(spot.rect.adjusted(-1, -1, 1, 1));
    };
    if (!loupe_shown()) {
        if (was_shown) repaint(*before);
        return;
    }
    // Within the same physical pixel nothing the loupe shows changes.
    if (was_shown && before->screen == under.screen() && before->rect == rect &&
        read_loupe(model(), before->screen, before->local).pixel == read_loupe(model(), under.screen(), there).pixel)
        return;
    if (was_shown) repaint(*before);
    repaint(*_loupe);
}

std::optional<Overlay::LoupeView> Overlay::loupe_view() const {
    if (!loupe_shown()) return std::nullopt;
    return LoupeView{_loupe->screen, _loupe->rect, read_loupe(model(), _loupe->screen, _loupe->local)};
}

void Overlay::paint_loupe_on(const ScreenView& view, QPainter& painter) {
    const std::optional<LoupeView> loupe = loupe_view();
    if (!loupe || loupe->screen != view.screen()) return;
    paint_loupe(painter, model().img, loupe->reading, loupe->rect, view.devicePixelRatioF());
}

void Overlay::copy_color() {
    const LoupeReading reading = loupe_view()->reading;
    log(("copy color: " + reading.color_text() + " at " + reading.position_text()).toStdString());
    do_copy_text(ctx_, *this, reading.color_text());
}

void Overlay::update_selection_change(const QRect& before) {
    const CaptureModel& m = model();
    // What a selection paints: itself, its handles past its edges, and its size label.
    const auto painted = [this](const QRect& sel) {
        QRegion region;
        if (!sel.isValid() || sel.width() <= 1) return region;
        constexpr int HANDLE_REACH = 3;
        region += sel.adjusted(-HANDLE_REACH, -HANDLE_REACH, HANDLE_REACH, HANDLE_REACH);
        region += size_label_box(sel).adjusted(-1, -1, 1, 1);
        return region;
    };
    const QRegion changed = painted(before) + painted(m.sel_local().toAlignedRect());
    for (ScreenView* view : views_) {
        const ScreenRow& here = m.screens.rows[view->screen()];
        if (view->screen() != m.sel_screen && std::abs(here.scale - m.scale()) > 1e-9) continue;  // not shown there
        const PointF shift = map_local(m.sel_row(), here, {0, 0});
        const QPoint by(static_cast<int>(std::floor(shift.x)), static_cast<int>(std::floor(shift.y)));
        QRegion there = changed.translated(by);
        if (shift.x != by.x() || shift.y != by.y()) there += there.translated(1, 1);  // a fraction reaches further
        view->update(there);
    }
}

}  // namespace lumicrop
