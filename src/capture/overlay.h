// The capture's full-screen window: the frozen desktop dimmed, the selection undimmed with its border,
// handles and size, the annotations, and the pointer and keyboard handling that makes them.
#pragma once

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QShortcut>
#include <QWidget>
#include <optional>

#include "capture/shapes.h"

namespace lumicrop {

struct CaptureContext;
class Toolbar;
class TextEdit;

class Overlay : public QWidget {
public:
    explicit Overlay(CaptureContext& ctx);

    // A text being dragged: the shape, the press point (selection coordinates), the anchor at the press.
    struct TextDrag {
        ShapePtr shape;
        QPoint press;
        QPoint anchor;
    };

    QRect sel;
    std::optional<QPoint> origin;
    bool dragging = false;
    Toolbar* toolbar = nullptr;
    QList<ShapePtr> shapes;
    ShapePtr drawing_shape;
    std::optional<QString> tool;
    QString color = COLORS[0];
    std::optional<QImage> mosaic_src;
    std::optional<TextDrag> _text_drag;
    TextEdit* _text_editing = nullptr;
    QWidget* _scroll_border = nullptr;
    QWidget* _scroll_panel = nullptr;
    ShapePtr _editing_shape;
    QList<QShortcut*> key_shortcuts;
    QLabel* hint = nullptr;

    // Later texts win.
    ShapePtr _hit_text(const QPoint& rel) const;
    void update_undo();
    // Rebuilds the mosaic source for the new selection; places and shows the toolbar once it exists.
    void show_toolbar();
    // The five window shortcuts: Esc, Return, keypad Enter, Ctrl+S, Ctrl+Z.
    void install_shortcuts();
    // A usable selection: valid and wider than 2 pixels.
    bool has_usable_selection() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void left_press(const QPoint& pos);
    void right_press();
    void end_selection_drag();
    void end_text_drag(const QPoint& pos);
    void end_drawing();
    void paint_selection(QPainter& painter);
    void paint_size_label(QPainter& painter);
    void paint_shapes(QPainter& painter);

    // The toolbar's and the in-place editor's side; they do nothing until those widgets exist.
    void hide_toolbar();                                   // hides the toolbar if it exists
    void place_text(const QPoint& rel);                    // opens an editor for a new text at rel
    void edit_text(const ShapePtr& shape);                 // opens an editor on an existing text
    void commit_text(TextEdit* editor, bool keep = true);  // closes the editor, keeping its text or not

    CaptureContext& ctx_;
};

}  // namespace lumicrop
