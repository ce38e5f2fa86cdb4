// The overlay taking the place of the frozen screen that the executable showed before the toolkit was
// loaded: the same pixels are on the screen before and after, and a press made on the frozen screen
// carries on here.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "capture/capture_context.h"
#include "capture/overlay.h"
#include "core/log.h"

namespace lumicrop {

namespace {

// How often a press still held on the frozen screen is read, once the overlay is up.
constexpr int EARLY_PRESS_POLL_MS = 10;

}  // namespace

void Overlay::first_frame_shown() {
    for (const ScreenView* view : views_)
        if (view->first_frame_) return;
    // Once the frames are flushed to the window system, which happens when painting returns.
    QTimer::singleShot(0, this,
                       ctx_.early_frame ? &Overlay::take_over_frozen_screen : &Overlay::outline_window_at_pointer);
}

void Overlay::take_over_frozen_screen() {
    if (!ctx_.early_frame) return;
    // The frozen screen lives on another connection to the display: the overlay's frames must be shown
    // before it goes, or the desktop would show between the two. That runs the event loop meanwhile.
    const QPointer<Overlay> alive(this);
    QGuiApplication::sync();
    if (!alive || !ctx_.early_frame) return;
    const std::optional<platform::EarlyPress> press = ctx_.early_frame->press();
    if (!press) {
        drop_frozen_screen();
        outline_window_at_pointer();  // the pointer's moves so far went to the frozen screen
        return;
    }
    const auto point = [](int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
    log("capture: press on the frozen screen at " + point(press->x, press->y));
    QPointF local;
    ScreenView* view = view_at_desktop(press->x, press->y, local);
    QMouseEvent down(QEvent::MouseButtonPress, local, view->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    mouse_press(*view, &down);
    follow_early_press(*press);
}

void Overlay::follow_early_press(const platform::EarlyPress& press) {
    QPointF local;
    ScreenView* view = view_at_desktop(press.last_x, press.last_y, local);
    QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    mouse_move(*view, &move);
    if (press.released) {
        QMouseEvent up(QEvent::MouseButtonRelease, local, view->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        mouse_release(*view, &up);
        drop_frozen_screen();
        return;
    }
    // Until the button comes up, the pointer's events go to the frozen screen's window, which lies under
    // the overlay now: its moves drive the selection from here.
    QTimer::singleShot(EARLY_PRESS_POLL_MS, this, [this] {
        if (!ctx_.early_frame) return;
        if (const std::optional<platform::EarlyPress> now = ctx_.early_frame->press()) follow_early_press(*now);
    });
}

ScreenView* Overlay::view_at_desktop(int x, int y, QPointF& local) {
    const CaptureModel& m = model();
    const PointF image{static_cast<double>(x - m.p_left), static_cast<double>(y - m.p_top)};
    const int row = m.screens.row_at(image);
    const PointF at = image_to_local(m.screens.rows[row], image);
    local = QPointF(at.x, at.y);
    return views_.value(row, this);
}

void Overlay::drop_frozen_screen() {
    if (!ctx_.early_frame) return;
    ctx_.early_frame->close();
    ctx_.early_frame.reset();
    ctx_.early_grabber.reset();
}

}  // namespace lumicrop
