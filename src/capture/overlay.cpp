// Construction, keyboard, actions and closing of the overlay; painting is in overlay_paint.cpp and the
// pointer state machine in overlay_pointer.cpp.
#include "capture/overlay.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

#include "capture/capture_context.h"
#include "capture/output.h"

namespace lumicrop {

namespace {

const QString HINT_TEXT =
    QStringLiteral("按住鼠标左键拖拽选择区域\u3000|\u3000直接按 Enter 截取整个屏幕\u3000|\u3000Esc 取消");
const QString HINT_STYLE =
    QStringLiteral("color:#FFFFFF;background:rgba(30,30,30,200);padding:6px 14px;border-radius:6px;font-size:13px;");
constexpr int HINT_TOP = 24;

int floor_half(int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// The overlay's keys, in the order of its window shortcuts. The shortcuts take these keys first; the
// overlay's own handler acts on them when the shortcuts are disabled (a key matches with at least the
// modifiers named here held).
struct KeyBinding {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    void (Overlay::*action)();
};
const KeyBinding KEY_BINDINGS[] = {
    {Qt::Key_Escape, Qt::NoModifier, &Overlay::quit},
    {Qt::Key_Return, Qt::NoModifier, &Overlay::copy},
    {Qt::Key_Enter, Qt::NoModifier, &Overlay::copy},  // the keypad's Enter
    {Qt::Key_S, Qt::ControlModifier, &Overlay::save},
    {Qt::Key_Z, Qt::ControlModifier, &Overlay::on_undo},
};

}  // namespace

Overlay::Overlay(CaptureContext& ctx) : ctx_(ctx) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Every paint covers the whole window with the frozen image, so the toolkit need not clear the new
    // full-screen backing store first (a full-frame fill of fresh memory, before the first paint).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // moves arrive with no button held too
    setCursor(Qt::CrossCursor);
    const CaptureModel& m = model();
    setGeometry(m.l_left, m.l_top, m.lw, m.lh);

    hint = new QLabel(HINT_TEXT, this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setStyleSheet(HINT_STYLE);
    hint->adjustSize();
    hint->move(floor_half(m.lw - hint->width()), HINT_TOP);
}

CaptureModel& Overlay::model() { return ctx_.model; }
const CaptureModel& Overlay::model() const { return ctx_.model; }

void Overlay::install_shortcuts() {
    for (const KeyBinding& binding : KEY_BINDINGS) {
        auto* shortcut = new QShortcut(QKeySequence(binding.modifiers | binding.key), this);
        connect(shortcut, &QShortcut::activated, this, binding.action);
        key_shortcuts.append(shortcut);
    }
}

void Overlay::copy() {
    if (_text_editing) commit_text(_text_editing, true);
    do_copy(ctx_, *this);
}

void Overlay::save() {
    if (_text_editing) commit_text(_text_editing, true);
    do_save(ctx_, *this);
}

void Overlay::quit() { close_now(ctx_); }

void Overlay::on_undo() {
    ctx_.touch();
    if (model().shapes.isEmpty()) return;
    model().shapes.removeLast();
    update_undo();
    update();
}

void Overlay::update_undo() {
    // Enables the toolbar's undo button exactly when there are shapes, once the toolbar exists.
}

void Overlay::show_toolbar() {
    // Creating the toolbar on first use, and placing, showing and raising it, come with the toolbar.
    model().mosaic_src = make_mosaic_src(model());
}

void Overlay::hide_toolbar() {}

void Overlay::place_text(const QPoint&) {}

void Overlay::edit_text(const ShapePtr&) {}

void Overlay::commit_text(TextEdit*, bool) {}

void Overlay::keyPressEvent(QKeyEvent* event) {
    // Reached by every key the window shortcuts leave, and by theirs while they are disabled.
    ctx_.touch();
    if (event->key() == Qt::Key_Escape && drawing_shape) {
        drawing_shape.reset();
        update();
        return;
    }
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (event->key() == binding.key && (event->modifiers() & binding.modifiers) == binding.modifiers) {
            (this->*binding.action)();
            return;
        }
    }
    // Any other key: not passed on to the base.
}

void Overlay::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    finish(ctx_, 0);  // closed by any means, the system's close command included
}

}  // namespace lumicrop
