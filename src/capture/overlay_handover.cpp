// The overlay taking the place of the frozen screen that the executable showed before the toolkit was
// loaded: the same pixels are on the screen before and after, and a press and the keys made on the
// frozen screen carry on here, the press first.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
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

QKeyEvent key_event(const platform::EarlyKey& key) {
    using Name = platform::EarlyKey::Name;
    Qt::Key code = Qt::Key_Escape;
    switch (key.name) {
    case Name::Escape: code = Qt::Key_Escape; break;
    case Name::Return: code = Qt::Key_Return; break;
    case Name::KeypadEnter: code = Qt::Key_Enter; break;
    case Name::Letter: code = static_cast<Qt::Key>(Qt::Key_A + (key.letter - 'A')); break;
    }
    Qt::KeyboardModifiers modifiers;
    if (key.control) modifiers |= Qt::ControlModifier;
    if (key.shift) modifiers |= Qt::ShiftModifier;
    if (key.alt) modifiers |= Qt::AltModifier;
    if (key.name == Name::KeypadEnter) modifiers |= Qt::KeypadModifier;
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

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
        const std::vector<platform::EarlyKey> keys = ctx_.early_frame->take_keys();
        drop_frozen_screen();
        outline_window_at_pointer();  // the pointer's moves so far went to the frozen screen
        replay_early_keys(keys);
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
        const std::vector<platform::EarlyKey> keys = ctx_.early_frame->take_keys();
        drop_frozen_screen();
        replay_early_keys(keys);
        return;
    }
    // Keys pressed while the button is down act at once, on the selection so far.
    replay_early_keys(ctx_.early_frame->take_keys());
    // Until the button comes up, the pointer's events go to the frozen screen's window, which lies under
    // the overlay now: its moves drive the selection from here.
    QTimer::singleShot(EARLY_PRESS_POLL_MS, this, [this] {
        if (!ctx_.early_frame) return;
        if (const std::optional<platform::EarlyPress> now = ctx_.early_frame->press()) follow_early_press(*now);
    });
}

void Overlay::replay_early_keys(std::vector<platform::EarlyKey> keys) {
    if (keys.empty()) return;
    QKeyEvent event = key_event(keys.front());
    log("capture: key on the frozen screen: " + QKeySequence(event.keyCombination()).toString().toStdString());
    key_press(&event);
    // The next one in the next round of the event loop, as typed keys come: once a key has ended the
    // capture (Esc, a copy), the loop is left and the rest never act.
    keys.erase(keys.begin());
    if (!keys.empty()) QTimer::singleShot(0, this, [this, keys] { replay_early_keys(keys); });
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
