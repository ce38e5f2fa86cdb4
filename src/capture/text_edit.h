// The in-place editor of a text annotation: a one-line field on the overlay, at the spot and in the colour
// and size the text will have.
#pragma once

#include <QLineEdit>
#include <QPointF>
#include <QString>

#include "capture/shapes.h"

namespace lumicrop {

class TextEdit : public QLineEdit {
    Q_OBJECT

public:
    // An editor at `rel` (selection coordinates) in `color`, a child of `overlay`; `existing` is the text
    // record it edits, or none for a new text.
    TextEdit(const QPointF& rel, PaletteColor color, QWidget* overlay, ShapePtr existing = nullptr);

    const QPointF& rel() const { return rel_; }
    // The corner once the editor has been moved to lie wholly on its screen: its text goes there.
    void set_rel(const QPointF& rel) { rel_ = rel; }
    PaletteColor color() const { return color_; }
    const ShapePtr& existing() const { return existing_; }

signals:
    // Esc: the text is to be thrown away. The key goes no further.
    void escapePressed();
    // A key or an input method's text reached the editor: the user is at work, not idle.
    void typing();

protected:
    // Esc is taken here, and Ctrl+Y and Ctrl+Shift+Z redo typing (as Ctrl+Z undoes it), whatever the
    // platform's own redo key; every other key gets the line edit's handling. Return and Enter signal
    // returnPressed and, like Ctrl+S, travel on to the overlay, which copies (or saves) after the commit.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QPointF rel_;
    PaletteColor color_;
    ShapePtr existing_;
};

// The record's anchor is the editor's corner plus this, and an editor on a record opens at the anchor
// less this: the text is painted about where it stood in the editor.
inline const QPointF TEXT_ANCHOR_OFFSET{3, TEXT_BASELINE_OFF};

// How a committed text appears in the log: its first 40 characters in single quotes, with quotes,
// backslashes and control characters escaped so that it stays on one line.
QString quoted_for_log(const QString& text);

}  // namespace lumicrop
