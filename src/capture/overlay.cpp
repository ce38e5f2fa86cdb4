// Construction, keyboard, actions, the toolbar, the in-place editor and closing of the overlay; painting
// is in overlay_paint.cpp and the pointer state machine in overlay_pointer.cpp.
#include "capture/overlay.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

#include "capture/capture_context.h"
#include "capture/output.h"
#include "capture/text_edit.h"
#include "capture/toolbar.h"
#include "capture/toolbar_placement.h"
#include "core/log.h"

namespace lumicrop {

namespace {

const QString HINT_TEXT =
    QStringLiteral("按住鼠标左键拖拽选择区域\u3000|\u3000直接按 Enter 截取整个屏幕\u3000|\u3000Esc 取消");
const QString HINT_STYLE =
    QStringLiteral("color:#FFFFFF;background:rgba(30,30,30,200);padding:6px 14px;border-radius:6px;font-size:13px;");
constexpr int HINT_TOP = 24;

int floor_half(int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// The overlay's keys. The five window shortcuts, in their order, take theirs first; the overlay's own
// handler acts on them when the shortcuts are disabled, and on the others always. A key matches with at
// least the modifiers named here held, and the first match wins.
struct KeyBinding {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    void (Overlay::*action)();
    bool window_shortcut;
};
// clang-format off
const KeyBinding KEY_BINDINGS[] = {
    {Qt::Key_Escape, Qt::NoModifier, &Overlay::quit, true},
    {Qt::Key_Return, Qt::NoModifier, &Overlay::copy, true},
    {Qt::Key_Enter, Qt::NoModifier, &Overlay::copy, true},  // the keypad's Enter
    {Qt::Key_S, Qt::ControlModifier, &Overlay::save, true},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, &Overlay::on_redo, false},  // before Ctrl+Z's
    {Qt::Key_Z, Qt::ControlModifier, &Overlay::on_undo, true},
    {Qt::Key_Y, Qt::ControlModifier, &Overlay::on_redo, false},
};
// clang-format on

}  // namespace

ScreenView::ScreenView(Overlay& overlay, int screen, const ScreenTable& table) : overlay_(overlay), screen_(screen) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    // Every paint covers the whole window with the frozen image, so the toolkit need not clear the new
    // full-screen backing store first (a full-frame fill of fresh memory, before the first paint).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // moves arrive with no button held too
    setCursor(Qt::CrossCursor);
    // The table's rows are the toolkit's screens in its order.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < screens.size()) setScreen(screens[screen]);
    setGeometry(to_qrect(table.rows[screen].logical));
}

void ScreenView::keyPressEvent(QKeyEvent* event) { overlay_.key_press(event); }
void ScreenView::mousePressEvent(QMouseEvent* event) { overlay_.mouse_press(*this, event); }
void ScreenView::mouseMoveEvent(QMouseEvent* event) { overlay_.mouse_move(*this, event); }
void ScreenView::mouseReleaseEvent(QMouseEvent* event) { overlay_.mouse_release(*this, event); }

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    overlay_.paint_view(*this, painter);
    overlay_.paint_loupe_on(*this, painter);
}

Overlay::Overlay(CaptureContext& ctx) : ScreenView(*this, ctx.model.screens.primary, ctx.model.screens), ctx_(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    const ScreenTable& table = model().screens;
    for (int i = 0; i < static_cast<int>(table.rows.size()); ++i)
        views_.append(i == screen() ? this : new ScreenView(*this, i, table));
    // The hint label comes right after the first frame (make_hint): laying out its text loads the fonts
    // and their fallbacks, which would hold the dimmed desktop back by some tens of milliseconds.
}

Overlay::~Overlay() {
    for (ScreenView* view : views_)
        if (view != this) delete view;
}

void Overlay::make_hint() {
    // Not before the window system has the first frame on the screen: laying the text out (fonts and
    // their fallbacks) takes the processor that the display server needs to show that frame.
    // That runs the event loop meanwhile, where a quit (Esc at once) closes and deletes the overlay.
    const QPointer<Overlay> alive(this);
    QGuiApplication::sync();
    if (!alive || hint) return;
    hint = new QLabel(HINT_TEXT, this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setStyleSheet(HINT_STYLE);
    // The pointer's moves over it are the overlay's (the loupe follows them); presses went through anyway.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->adjustSize();
    hint->move(floor_half(width() - hint->width()), HINT_TOP);
    hint->setVisible(hint_visible_);
}

void Overlay::show_hint(bool visible) {
    hint_visible_ = visible;
    if (hint) hint->setVisible(visible);
}

void Overlay::update_views() {
    for (ScreenView* view : views_) view->update();
}

CaptureModel& Overlay::model() { return ctx_.model; }
const CaptureModel& Overlay::model() const { return ctx_.model; }

void Overlay::install_shortcuts() {
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (!binding.window_shortcut) continue;
        auto* shortcut = new QShortcut(QKeySequence(binding.modifiers | binding.key), this);
        connect(shortcut, &QShortcut::activated, this, binding.action);
        key_shortcuts.append(shortcut);
    }
}

void Overlay::copy() {
    end_gesture();
    if (_text_editing) commit_text(_text_editing, true);
    do_copy(ctx_, *this, *views_.value(model().sel_screen, this));
}

void Overlay::save() {
    end_gesture();
    if (_text_editing) commit_text(_text_editing, true);
    do_save(ctx_, *this);
}

void Overlay::quit() { close_now(ctx_); }

void Overlay::on_undo() {
    ctx_.touch();
    if (!model().undo()) return;
    update_undo();
    update_views();
}

void Overlay::on_redo() {
    ctx_.touch();
    if (!model().redo()) return;
    update_undo();
    update_views();
}

void Overlay::update_undo() {
    if (toolbar) toolbar->set_undo_enabled(!model().shapes.isEmpty());
}

void Overlay::show_toolbar() {
    if (!toolbar) {
        // Built on the first finished selection, not at start-up: the first paint does not wait for it.
        toolbar = new Toolbar(this, ctx_,
                              {[this] { copy(); }, [this] { save(); }, [this] { quit(); }, [this] { on_undo(); },
                               [this] { on_scroll(); }});
        update_undo();
    }
    CaptureModel& m = model();
    m.mosaic_src = make_mosaic_src(m);
    toolbar->adjustSize();
    // On the screen that shows most of the selection, wholly.
    const int row = selection_home_screen(m);
    const DesktopPoint at =
        toolbar_position(selection_on(m, row), toolbar->width(), toolbar->height(), m.screens.rows[row].logical);
    toolbar->move(at.x, at.y);
    toolbar->show();
    toolbar->raise();
}

void Overlay::hide_toolbar() {
    if (toolbar) toolbar->hide();
}

void Overlay::hideEvent(QHideEvent* event) {
    drop_frozen_screen();  // never left showing in the overlay's place
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    for (ScreenView* view : views_)
        if (view != this) view->hide();
    if (!toolbar) return;
    toolbar_hidden_with_overlay_ = toolbar->isVisible();
    toolbar->hide();
}

void Overlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    for (ScreenView* view : views_) {
        if (view == this) continue;
        view->show();
        view->raise();
    }
    if (!toolbar_hidden_with_overlay_) return;
    toolbar_hidden_with_overlay_ = false;
    toolbar->show();
    // The overlay is mapped (and raised by whoever showed it) after this event: the bar is raised once the
    // event loop runs, so that it lies above the overlay also where no window manager keeps it there.
    QTimer::singleShot(0, toolbar, [bar = toolbar] { bar->raise(); });
}

void Overlay::place_text(const QPointF& rel) {
    QPoint local;
    ScreenView* view = view_at(rel, local);
    open_editor(new TextEdit(rel, model().color, view));
}

void Overlay::edit_text(const ShapePtr& shape) {
    // In the record's own colour, not the current one.
    const QPointF rel = shape->pts.first() - TEXT_ANCHOR_OFFSET;
    QPoint local;
    ScreenView* view = view_at(rel, local);
    auto* editor = new TextEdit(rel, shape->color, view, shape);
    editor->setText(shape->text);
    editor->selectAll();  // typing replaces the text
    open_editor(editor);
}

ScreenView* Overlay::view_at(const QPointF& rel, QPoint& local) const {
    const CaptureModel& m = model();
    const QPointF at = m.sel_local().topLeft() + rel;
    const PointF image = local_to_image(m.sel_row(), {at.x(), at.y()});
    const int row = m.screens.row_at(image);
    if (row == m.sel_screen) {
        local = at.toPoint();
    } else {
        const PointF there = image_to_local(m.screens.rows[row], image);
        local = QPointF(there.x, there.y).toPoint();
    }
    return views_.value(row, const_cast<Overlay*>(this));
}

void Overlay::open_editor(TextEdit* editor) {
    QPoint local;
    const ScreenView* view = view_at(editor->rel(), local);
    // Wholly on its screen, so that what is typed can be seen: near the screen's right or bottom edge the
    // editor moves in, and its text goes where it was typed.
    const QPoint inside(std::clamp(local.x(), 0, std::max(0, view->width() - editor->width())),
                        std::clamp(local.y(), 0, std::max(0, view->height() - editor->height())));
    if (inside != local) {
        const CaptureModel& m = model();
        const PointF at = map_local(m.screens.rows[view->screen()], m.sel_row(),
                                    {static_cast<double>(inside.x()), static_cast<double>(inside.y())});
        editor->set_rel(QPointF(at.x, at.y) - m.sel_local().topLeft());
    }
    editor->move(inside);
    connect(editor, &QLineEdit::returnPressed, this, [this, editor] { commit_text(editor, true); });
    connect(editor, &TextEdit::escapePressed, this, [this, editor] { commit_text(editor, false); });
    connect(editor, &TextEdit::typing, this, [this] { ctx_.touch(); });
    set_text_editing(editor);
}

void Overlay::set_text_editing(TextEdit* editor) {
    if (_text_editing && _text_editing != editor) {
        // It may be in the middle of the signal that led here: deleted once the event loop gets back.
        _text_editing->hide();
        _text_editing->deleteLater();
    }
    _text_editing = editor;
    model()._editing_shape = editor ? editor->existing() : nullptr;
    // While an editor is open its keys reach it first: Esc, Return, Ctrl+S and Ctrl+Z are its own.
    for (QShortcut* shortcut : key_shortcuts) shortcut->setEnabled(!editor);
    if (editor) {
        editor->show();
        editor->raise();
        // The keys go to the window the editor is on, which may be another screen's.
        if (!editor->window()->isActiveWindow()) editor->window()->activateWindow();
        editor->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void Overlay::commit_text(TextEdit* editor, bool keep) {
    // An editor that is closed already commits nothing: a second Return before it is gone adds no copy.
    if (!editor || editor != _text_editing) return;
    if (keep && editor->hasFocus()) QGuiApplication::inputMethod()->commit();  // text still being composed
    const QString text = editor->text();
    const ShapePtr record = editor->existing();
    QList<ShapePtr>& shapes = model().shapes;
    const bool listed = record && shapes.contains(record);
    if (keep && !text.trimmed().isEmpty()) {
        if (listed) {
            record->text = text;
            record->color = editor->color();
        } else {
            // A new text, or one whose record went (undone) while it was edited.
            model().add_shape(std::make_shared<Shape>(
                Shape{ShapeKind::text, editor->color(), {editor->rel() + TEXT_ANCHOR_OFFSET}, text}));
        }
        log(("text committed: " + quoted_for_log(text)).toStdString());
    } else if (keep && listed) {
        shapes.removeOne(record);  // emptied and confirmed: the text goes
    }
    set_text_editing(nullptr);
    update_undo();
    update_views();
}

void Overlay::key_press(QKeyEvent* event) {
    // Reached by every key the window shortcuts leave, and by theirs while they are disabled.
    ctx_.touch();
    if (event->key() == Qt::Key_Escape && drawing_shape) {
        drawing_shape.reset();
        update_views();
        return;
    }
    if (nudge_selection(event)) return;
    if (event->key() == Qt::Key_C && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) &&
        loupe_shown()) {
        copy_color();  // the colour under the loupe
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

bool Overlay::nudge_selection(const QKeyEvent* event) {
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = {-1, 0}; break;
    case Qt::Key_Right: step = {1, 0}; break;
    case Qt::Key_Up: step = {0, -1}; break;
    case Qt::Key_Down: step = {0, 1}; break;
    default: return false;
    }
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (held != Qt::NoModifier && held != Qt::ShiftModifier) return true;
    // Only a selection at rest: not while the pointer makes or changes one, draws or drags a text, nor
    // while a text is typed (the editor's own arrows that it leaves go no further either).
    if (!model().has_usable_selection() || dragging || _adjusting || _text_drag || drawing_shape || _text_editing)
        return true;
    const bool changed = held == Qt::ShiftModifier ? model().resize_by(step) : model().move_by(step);
    if (!changed) return true;
    show_toolbar();  // under the selection where it is now, with the mosaic of what it covers now
    update_views();
    return true;
}

void Overlay::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    lumicrop::finish(ctx_, 0);  // closed by any means, the system's close command included
}

}  // namespace lumicrop
