// The overlay's side of a long capture: starting it from the selection, and what the run asks of the
// capture while it goes on and when it ends.
#include <QShortcut>
#include <exception>
#include <memory>

#include "capture/capture_context.h"
#include "capture/output.h"
#include "capture/overlay.h"
#include "capture/toolbar.h"
#include "core/log.h"
#include "longshot/grab_region.h"
#include "longshot/scroll_placement.h"

namespace lumicrop {

namespace {

constexpr int SCROLL_MIN_SEL = 8;  // a selection must be wider and taller than this, logical pixels

}  // namespace

void Overlay::on_scroll() {
    try {
        _on_scroll_impl();
    } catch (const std::exception& e) {
        log(std::string("scroll ERROR:\n") + e.what());
    } catch (...) {
        log("scroll ERROR:\nunknown exception");
    }
}

void Overlay::_on_scroll_impl() {
    ctx_.touch();
    CaptureModel& m = model();
    const QRect s = m.sel();
    if (!s.isValid() || s.width() <= SCROLL_MIN_SEL || s.height() <= SCROLL_MIN_SEL) return;
    if (_text_editing) commit_text(_text_editing, true);
    drawing_shape.reset();
    m._editing_shape.reset();

    const QRect r = current_rect_phys(m);
    log(QString::asprintf("scroll capture start: sel=(%d,%d) %dx%d phys=(%d,%d) %dx%d", s.left(), s.top(), s.width(),
                          s.height(), r.x(), r.y(), r.width(), r.height())
            .toStdString());
    hide();
    // A toast of the run before may still lie over the region: in the first frame it would stay in the
    // tail that every later frame is matched against, and nothing would ever join.
    close_toasts();

    // The frame on the screen that holds the selection's centre, in that screen's coordinates (a window
    // goes to the screen its centre is on); the panel beside the selection on the screen that shows most
    // of it, else on another screen.
    const QPoint centre = r.center();
    const int frame_row = m.screens.row_at({static_cast<double>(centre.x()), static_cast<double>(centre.y())});
    const Rect frame = scroll_border_geometry(selection_on(m, frame_row), m.screens.rows[frame_row].logical);
    const int panel_row = selection_home_screen(m);
    std::vector<Rect> others;  // screens that show none of the region
    for (const ScreenRow& row : m.screens.rows)
        if (const Rect common = intersected(row.phys, to_rect(r)); common.width == 0 || common.height == 0)
            others.push_back(row.logical);
    const Rect panel = scroll_panel_geometry(selection_on(m, panel_row), m.screens.rows[panel_row].logical, others);

    // Every tick grabs the same rectangle of the live desktop, through one grabber kept for the run. Only a
    // region that leaves room nowhere has the panel over itself: the columns under it are then left out,
    // so that the panel and its buttons never enter the image.
    const ScreenRow& panel_screen = m.screens.rows[panel_row];
    const Rect panel_local{panel.left - panel_screen.logical.left, panel.top - panel_screen.logical.top, panel.width,
                           panel.height};
    const Rect panel_image = selection_to_image(panel_local, panel_screen, panel_screen.phys);
    const Rect region = region_beside_panel(to_rect(r), panel_image);
    if (region != to_rect(r))
        log("scroll capture: no room for the panel beside the region; the " + std::to_string(r.width() - region.width) +
            " columns under it are left out");
    auto grabber = std::make_shared<RegionGrabber>(m.p_left, m.p_top);
    FrameSource grab = [grabber, region](BgrFrame& frame, std::string& error) {
        return grabber->grab_region(region, frame, error);
    };
    if (_scroll_run) _scroll_run->deleteLater();  // a run that ended before
    _scroll_run = new ScrollRun(*this, std::move(grab), to_qrect(frame), to_qrect(panel), r.height());
    _scroll_run->setParent(this);
    // A user who stops to read is not to lose the run: the idle limit finishes it with what it gathered.
    ctx_.finish_on_idle = [this] {
        if (!_scroll_run || _scroll_run->done()) return false;
        log("watchdog: idle over 80s, finishing the long capture");
        return _scroll_run->finish_idle();
    };
}

void Overlay::touch() { ctx_.touch(); }

void Overlay::scroll_windows_changed(BorderWindow* border, ScrollPanel* panel) {
    _scroll_border = border;
    _scroll_panel = panel;
}

void Overlay::set_shortcuts_enabled(bool enabled) {
    for (QShortcut* shortcut : key_shortcuts) shortcut->setEnabled(enabled);
}

void Overlay::restore_overlay() {
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    if (toolbar) {
        toolbar->show();
        toolbar->raise();
    }
}

void Overlay::show_toast(const QString& text, int ttl_ms) {
    if (ttl_ms > 0)
        lumicrop::show_toast(model(), text, ttl_ms);
    else
        lumicrop::show_toast(model(), text);
}

ImageHandover Overlay::copy_image(const QImage& image) {
    switch (copy_or_keep(model(), image)) {
    case Delivery::clipboard: return ImageHandover::copied;
    case Delivery::file:
        lumicrop::finish(ctx_, FAILED_COPY_TOAST_MS);  // once its toast, which names the file, has been read
        return ImageHandover::saved;
    case Delivery::nowhere: break;
    }
    return ImageHandover::lost;
}

void Overlay::finish(int delay_ms) { lumicrop::finish(ctx_, delay_ms); }

}  // namespace lumicrop
