// The capture's one document: the frozen desktop and its screens, the selection, the annotations, the
// current tool and colour, and the text being edited. The overlay, the toolbar, the text editor, copy and
// save are views and controllers of it.
//
// Image coordinates are physical pixels of the frozen image `img`; physical desktop positions (where the
// grabber grabs) are image coordinates plus (p_left, p_top). Each screen has an overlay window in its own
// logical coordinates (the screen table says how they map onto the image). The selection is in the
// coordinates of the screen where its drag began; selection coordinates are those less its top-left
// corner, in logical pixels of that screen's scale.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "capture/screen_table.h"
#include "capture/shapes.h"

namespace lumicrop {

struct CaptureModel {
    // The frozen desktop, Format_RGB32, never changed after the grab, and its geometry.
    QImage img;
    int pw = 0, ph = 0;
    int p_left = 0, p_top = 0;
    ScreenTable screens;

    QRect sel;  // local coordinates of screen `sel_screen`; null when nothing is selected
    int sel_screen = 0;
    QList<ShapePtr> shapes;         // kept annotations in drawing order, newest last
    std::optional<ShapeKind> tool;  // what a drag in the selection draws; none: it moves the selection
    PaletteColor color = COLORS[0];
    std::optional<QImage> mosaic_src;  // built once per finished selection
    ShapePtr _editing_shape;           // the text an open editor shows instead of the live view
    // The desktop's windows at the frozen moment, image coordinates, topmost first (CaptureContext reads them).
    std::vector<Rect> windows;

    // A selection that survived its drag: valid and wider than 2 pixels.
    bool has_usable_selection() const { return sel.isValid() && sel.width() > 2; }
    // The screen the selection belongs to, and its scale: image pixels per selection coordinate.
    const ScreenRow& sel_row() const { return screens.rows[sel_screen]; }
    double scale() const { return sel_row().scale; }
    // Where a selection made on screen `row` may reach: the screens of its scale that it touches, within
    // the image.
    QRect selection_bounds(int row) const;

    // The text shape whose hit box holds `rel` (selection coordinates); later texts win.
    ShapePtr hit_text(const QPoint& rel) const;

    // Moves or resizes the selection to `to`, leaving the marks where they are on the screen: they are
    // kept in selection coordinates, so they shift by the opposite of the corner's move.
    void move_selection(const QRect& to);

    // The entry point for selecting a rectangle of the image (a window, say) on screen `screen_row`: the
    // selection becomes the largest one in that screen's coordinates whose pixels lie within `image_rect`,
    // which is all of it where its edges fall on whole pixels of the screen's scale. The marks are left
    // as they are.
    void select_image_rect(int screen_row, const QRect& image_rect);
};

// The selection as a rectangle of the image: its corner and size scaled by its screen's scale and moved
// by the screen's corner, cut to the screens it may reach; the whole image when there is no usable
// selection.
QRect current_rect_phys(const CaptureModel& model);

// The pixelated picture of the selection's image rectangle that mosaic strokes reveal; none when that
// rectangle is narrower or lower than 2 image pixels.
std::optional<QImage> make_mosaic_src(const CaptureModel& model);

// Burns the model's kept records into `crop` (a copy of the frozen image cut to the selection) at the
// selection screen's scale. Without records the crop is returned untouched.
QImage compose(const CaptureModel& model, QImage crop);

// The selection's image with its records burnt in: what copy and save produce.
QImage output_image(const CaptureModel& model);

// The screen that shows most of the selection, where what goes beside it is placed (the toolbar, the
// toasts, the long capture's panel); the selection's own screen when none does.
int selection_home_screen(const CaptureModel& model);

// The selection in the local coordinates of screen `row`: the same pixels of the image, for placing
// windows beside it on that screen.
Rect selection_on(const CaptureModel& model, int row);

QRect to_qrect(const Rect& r);
Rect to_rect(const QRect& r);

}  // namespace lumicrop
