// The capture's one document: the frozen desktop and its scale, the selection, the annotations, the
// current tool and colour, and the text being edited. The overlay, the toolbar, the text editor, copy and
// save are views and controllers of it.
//
// Overlay coordinates are logical pixels from the logical desktop's top-left corner; selection
// coordinates are overlay coordinates less the selection's top-left corner; image coordinates are
// physical pixels of the frozen image `img`, from the same corner. Logical desktop positions (where
// top-level windows go) are overlay coordinates plus (l_left, l_top); physical desktop positions (where
// the grabber grabs) are image coordinates plus (p_left, p_top).
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

#include "capture/shapes.h"

namespace lumicrop {

struct CaptureModel {
    // The frozen desktop, Format_RGB32, never changed after the grab, and its geometry.
    QImage img;
    int pw = 0, ph = 0;
    int p_left = 0, p_top = 0;
    int l_left = 0, l_top = 0;
    int lw = 0, lh = 0;
    double sx = 1.0, sy = 1.0;

    QRect sel;                    // overlay coordinates; null when nothing is selected
    QList<ShapePtr> shapes;       // kept annotations in drawing order, newest last
    std::optional<QString> tool;  // "rect", "ellipse", "pen", "mosaic", "text", or none
    QString color = COLORS[0];
    std::optional<QImage> mosaic_src;  // built once per finished selection
    ShapePtr _editing_shape;           // the text an open editor shows instead of the live view

    // A selection that survived its drag: valid and wider than 2 pixels.
    bool has_usable_selection() const { return sel.isValid() && sel.width() > 2; }

    // The text shape whose hit box holds `rel` (selection coordinates); later texts win.
    ShapePtr hit_text(const QPoint& rel) const;

    // Moves or resizes the selection to `to`, leaving the marks where they are on the screen: they are
    // kept in selection coordinates, so they shift by the opposite of the corner's move.
    void move_selection(const QRect& to);
};

// The selection `sel` (overlay coordinates) as a rectangle of the image: corner and size scaled
// separately and truncated, cut at the image's edges; the whole image when there is no usable selection.
QRect rect_phys(const QRect& sel, double sx, double sy, int pw, int ph);

// rect_phys of the model's current selection.
QRect current_rect_phys(const CaptureModel& model);

}  // namespace lumicrop
