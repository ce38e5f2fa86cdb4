// Construction, keyboard and closing of the overlay; painting is in overlay_paint.cpp and the pointer
// state machine in overlay_pointer.cpp.
#include "capture/overlay.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <functional>
#include <utility>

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

}  // namespace

Overlay::Overlay(CaptureContext& ctx) : ctx_(ctx) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Every paint covers the whole window with the frozen image, so the toolkit need not clear the new
    // full-screen backing store first (a full-frame fill of fresh memory, before the first paint).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // moves arrive with no button held too
    setCursor(Qt::CrossCursor);
    setGeometry(ctx.l_left, ctx.l_top, ctx.lw, ctx.lh);

    hint = new QLabel(HINT_TEXT, this);
    hint->setStyleSheet(HINT_STYLE);
    hint->adjustSize();
    hint->move(floor_half(ctx.lw - hint->width()), HINT_TOP);
}

void Overlay::install_shortcuts() {
    const std::pair<QKeySequence, std::function<void()>> bindings[] = {
        {QKeySequence(Qt::Key_Escape), [this] { close_now(ctx_); }},
        {QKeySequence(Qt::Key_Return), [this] { do_copy(ctx_); }},
        {QKeySequence(Qt::Key_Enter), [this] { do_copy(ctx_); }},  // the keypad's Enter
        {QKeySequence(QStringLiteral("Ctrl+S")), [this] { do_save(ctx_); }},
        {QKeySequence(QStringLiteral("Ctrl+Z")), [this] { on_undo(ctx_); }},
    };
    for (const auto& [keys, action] : bindings) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, action);
        key_shortcuts.append(shortcut);
    }
}

bool Overlay::has_usable_selection() const { return sel.isValid() && sel.width() > 2; }

ShapePtr Overlay::_hit_text(const QPoint& rel) const {
    for (auto it = shapes.crbegin(); it != shapes.crend(); ++it)
        if ((*it)->kind == "text" && text_bbox(**it).contains(rel)) return *it;
    return nullptr;
}

void Overlay::update_undo() {
    // Enables the toolbar's undo button exactly when there are shapes, once the toolbar exists.
}

void Overlay::show_toolbar() {
    // Creating the toolbar on first use, and placing, showing and raising it, come with the toolbar.
    mosaic_src = make_mosaic_src(ctx_);
}

void Overlay::hide_toolbar() {}

void Overlay::place_text(const QPoint&) {}

void Overlay::edit_text(const ShapePtr&) {}

void Overlay::commit_text(TextEdit*, bool) {}

void Overlay::keyPressEvent(QKeyEvent* event) {
    // Reached by every key the window shortcuts leave, and by theirs while they are disabled.
    ctx_.touch();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Escape:
            if (drawing_shape) {
                drawing_shape.reset();
                update();
            } else {
                close_now(ctx_);
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            do_copy(ctx_);
            break;
        case Qt::Key_S:
            if (ctrl) do_save(ctx_);
            break;
        case Qt::Key_Z:
            if (ctrl) on_undo(ctx_);
            break;
        default:
            break;  // not passed on to the base
    }
}

void Overlay::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    finish(ctx_, 0);  // closed by any means, the system's close command included
}

}  // namespace lumicrop
