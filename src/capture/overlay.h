// The capture's full-screen windows, views and controllers of the capture model: the frozen desktop
// dimmed, the selection undimmed with its border, handles and size, the annotations, and the pointer and
// keyboard handling that makes them.
//
// Every screen has a window of its own, so that each shows its part of the frozen desktop at its own
// density. The one on the primary screen, the `Overlay`, also holds what exists once per capture: the
// pointer gesture under way, the toolbar, the hint, the open text editor and the long capture. The
// others are plain `ScreenView`s that paint through it and hand it their input.
#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "capture/magnifier.h"
#include "capture/screen_table.h"
#include "platform/frozen_screen.h"
#include "capture/shapes.h"
#include "longshot/scroll_run.h"
#include "longshot/scroll_windows.h"

class QLabel;
class QShortcut;

namespace lumicrop {

struct CaptureContext;
struct CaptureModel;
class TextEdit;
class Toolbar;

class Overlay;

// One screen's window: it covers the screen, paints that screen's part of the capture and passes its
// pointer and keys to the overlay. Positions in it are that screen's local coordinates.
class ScreenView : public QWidget {
public:
    ScreenView(Overlay& overlay, int screen, const ScreenTable& table);

    int screen() const { return screen_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class Overlay;
    Overlay& overlay_;
    int screen_;
    bool first_frame_ = true;
};

class Overlay : public ScreenView, private ScrollHost {
public:
    // The primary screen's window; the other screens' windows are made with it and follow it in being
    // shown and hidden.
    explicit Overlay(CaptureContext& ctx);
    ~Overlay() override;

    // The five window shortcuts, from the key table: Esc, Return, keypad Enter, Ctrl+S, Ctrl+Z.
    void install_shortcuts();

    // The actions of the keys and, later, of the toolbar's buttons.
    void copy();
    void save();
    void quit();
    void on_undo();  // removes the newest annotation; activity even when there is none
    void on_redo();  // brings back the annotation undone last; activity even when there is none
    // The toolbar's long capture: the live desktop with a frame around the selection and the side panel,
    // until "完成", "取消" or Esc. A failure while starting is logged.
    void on_scroll();

    // The running long capture's windows; none outside a run.
    BorderWindow* scroll_border() const { return _scroll_border; }
    ScrollPanel* scroll_panel() const { return _scroll_panel; }

    // What the loupe beside the pointer shows, and where: the screen whose window shows it and the
    // rectangle it takes there. None while it is hidden.
    struct LoupeView {
        int screen = 0;
        QRect rect;
        LoupeReading reading;
    };
    std::optional<LoupeView> loupe_view() const;

    // The window of each screen, in the screen table's order; this one among them.
    const QList<ScreenView*>& views() const { return views_; }

    // Takes the place of the frozen screen the executable showed, once every screen's window has shown
    // its first frame (or at once, when called): the frozen screen goes, and a press made on it carries on
    // as this overlay's own. Nothing when there is none.
    void take_over_frozen_screen();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The toolbar goes and comes back with the overlay (copy, save dialog), not left on the desktop.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The self-test drives the overlay as a user would and reads its toolbar.
    friend void _selftest(CaptureContext& ctx, Overlay& overlay);
    friend class ScreenView;

    // A text being dragged: the shape, the press point (selection coordinates), the anchor at the press.
    struct TextDrag {
        ShapePtr shape;
        QPointF press;
        QPointF anchor;
    };

    // The selection moved (every edge follows the pointer) or resized (the edges of the handle taken): the
    // edges, the selection (image coordinates) and the pointer at the press.
    struct SelectionAdjust {
        Qt::Edges edges;
        QRect start;
        QPoint press;
    };

    CaptureModel& model();
    const CaptureModel& model() const;

    // Repaints every screen's window.
    void update_views();
    // Input from any screen's window, at a position in its local coordinates.
    void key_press(QKeyEvent* event);
    // An arrow key: the selection moves by one image pixel, or with Shift its right or bottom edge does.
    // False for any other key.
    bool nudge_selection(const QKeyEvent* event);
    void mouse_press(ScreenView& view, QMouseEvent* event);
    void mouse_move(ScreenView& view, QMouseEvent* event);
    void mouse_release(ScreenView& view, QMouseEvent* event);
    // A position on `view` in the selection's coordinates (its screen's local ones), in whole pixels.
    QPoint to_selection_space(const ScreenView& view, QPointF local) const;
    // The window showing the point `rel` of the selection, and that point in its local coordinates.
    ScreenView* view_at(const QPointF& rel, QPoint& local) const;

    void left_press(ScreenView& view, QPointF local);
    void right_press();
    void end_selection_drag();
    void adjust_selection(const QPoint& pos);
    void end_selection_adjust();
    void end_text_drag(const QPoint& pos);
    void end_drawing();
    // Ends the pointer gesture under way as its release there would: a copy or save keyed in while the
    // button is still held takes what the overlay shows, and the save dialog, which gets the release,
    // leaves nothing following the pointer afterwards.
    void end_gesture();
    void paint_view(ScreenView& view, QPainter& painter);
    // After a window's first frame: the take-over once every window has shown one.
    void first_frame_shown();
    // A left-button press made on the frozen screen carries on here: its moves as they come, then its
    // release, after which the frozen screen goes (overlay_handover.cpp).
    void follow_early_press(const platform::EarlyPress& press);
    // The keys pressed on the frozen screen, in order, as the overlay's own.
    void replay_early_keys(std::vector<platform::EarlyKey> keys);
    // The window showing a physical desktop position, and the position in its coordinates.
    ScreenView* view_at_desktop(int x, int y, QPointF& local);
    // Takes the frozen screen away now.
    void drop_frozen_screen();
    void paint_desktop(const ScreenView& view, QPainter& painter);
    void paint_first_frame(ScreenView& view, QPainter& painter);
    void paint_selection(QPainter& painter);
    void paint_size_label(QPainter& painter);
    // The box of the selection's size label for the selection `sel`, in its screen's coordinates.
    QRect size_label_box(const QRect& sel) const;
    void paint_shapes(QPainter& painter);
    // Snapping to windows, before a drag: the window a click would select is outlined, and a click (a press
    // released without a drag) selects it. In image coordinates, cut to the screen `row` pointed at.
    struct WindowOutline {
        int row;
        Rect image;
        friend bool operator==(const WindowOutline&, const WindowOutline&) = default;
    };
    std::optional<WindowOutline> window_under(const ScreenView& view, QPointF local);
    // Outlines `outline` in place of the current one, repainting only around the two.
    void show_window_outline(const std::optional<WindowOutline>& outline);
    // Outlines the window under the pointer where it is now, with no move to say so: once the overlay is up.
    void outline_window_at_pointer();
    // Selects the window the last press was on; false when there was none.
    bool select_clicked_window();
    void paint_window_outline(const ScreenView& view, QPainter& painter);

    // The loupe beside the pointer (overlay_loupe.cpp): shown while no selection is made, and while one
    // is dragged out.
    bool loupe_shown() const;
    // Follows a pointer move on `view` (which, during a drag, may report positions on another screen):
    // only the loupe's old and new places are repainted.
    void follow_pointer(const ScreenView& view, QPointF local);
    void paint_loupe_on(const ScreenView& view, QPainter& painter);
    // Copies the colour under the pointer as text and ends the capture, as a copy does.
    void copy_color();
    // The screen's window under a position on `view`, and the position in its coordinates.
    const ScreenView& view_under(const ScreenView& view, QPointF local, QPointF& there) const;
    // What a change of the selection from `before` repaints: the selection's old and new places with their
    // border, handles and size label, on every window that shows it.
    void update_selection_change(const QRect& before);
    // The instruction line: made once the first frame is painted, shown or hidden as the state says.
    void make_hint();
    void show_hint(bool visible);

    // Enables the toolbar's undo button exactly when there are shapes, once the toolbar exists.
    void update_undo();
    // Creates the toolbar on first use, rebuilds the mosaic source for the new selection, and places,
    // shows and raises the toolbar under the selection.
    void show_toolbar();
    void hide_toolbar();
    // In-place text editing.
    void place_text(const QPointF& rel);    // opens an editor for a new text at rel
    void edit_text(const ShapePtr& shape);  // opens an editor on an existing text
    void open_editor(TextEdit* editor);
    // Makes `editor` the open one (the window shortcuts off, the keyboard to it), or closes the open one
    // (nullptr: the shortcuts on again). A replaced editor is deleted once the event loop gets back.
    void set_text_editing(TextEdit* editor);
    // Closes the open editor, keeping its text as a record (or, emptied, deleting its record) or not.
    void commit_text(TextEdit* editor, bool keep = true);

    // The long capture (overlay_scroll.cpp).
    void _on_scroll_impl();
    void touch() override;
    void scroll_windows_changed(BorderWindow* border, ScrollPanel* panel) override;
    void set_shortcuts_enabled(bool enabled) override;
    void restore_overlay() override;
    void show_toast(const QString& text, int ttl_ms) override;
    ImageHandover copy_image(const QImage& image) override;
    void finish(int delay_ms) override;

    CaptureContext& ctx_;
    QList<ScreenView*> views_;
    std::optional<QPoint> origin;
    bool dragging = false;
    ShapePtr drawing_shape;
    std::optional<TextDrag> _text_drag;
    std::optional<SelectionAdjust> _adjusting;
    std::optional<WindowOutline> window_outline_;  // shown while nothing is selected
    std::optional<WindowOutline> clicked_window_;  // under the press of the selection drag under way
    Toolbar* toolbar = nullptr;
    bool toolbar_hidden_with_overlay_ = false;
    TextEdit* _text_editing = nullptr;
    QList<QShortcut*> key_shortcuts;
    QLabel* hint = nullptr;
    bool hint_visible_ = true;
    bool hint_scheduled_ = false;
    ScrollRun* _scroll_run = nullptr;  // the latest long capture, running or ended
    QPointer<BorderWindow> _scroll_border;
    QPointer<ScrollPanel> _scroll_panel;
    // The pointer as the loupe last followed it: its screen, its position there (with its fraction) and the
    // rectangle the loupe takes there. None until the pointer has moved over a window.
    struct LoupeSpot {
        int screen = 0;
        QPointF local;
        QRect rect;
    };
    std::optional<LoupeSpot> _loupe;
};

}  // namespace lumicrop
