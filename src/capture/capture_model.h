// The capture's one document: the frozen desktop and its screens, the selection, the annotations, the
// current tool and colour, and the text being edited. The overlay, the toolbar, the text editor, copy and
// save are views and controllers of it.
//
// Image coordinates are physical pixels of the frozen image `img`; physical desktop positions (where the
// grabber grabs) are image coordinates plus (p_left, p_top). Each screen has an overlay window in its own
// logical coordinates (the screen table says how they map onto the image). The selection is kept in image
// pixels, so that it may start and end on any physical pixel at any scale; it belongs to the screen where
// its drag began, and its rectangle in that screen's logical coordinates is derived from it. Selection
// coordinates are that screen's logical coordinates less the selection's top-left corner; they are
// fractional where the corner does not lie on a logical pixel (a one-pixel nudge at 200 %).
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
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

    QRect sel_phys;  // image coordinates, within selection_bounds(sel_screen); null when nothing is selected
    int sel_screen = 0;
    QList<ShapePtr> shapes;         // kept annotations in drawing order, newest last
    QList<ShapePtr> undone;         // what undo took away, the latest last: redo brings it back
    std::optional<ShapeKind> tool;  // what a drag in the selection draws; none: it moves the selection
    PaletteColor color = COLORS[0];
    std::optional<QImage> mosaic_src;  // built once per finished selection
    ShapePtr _editing_shape;           // the text an open editor shows instead of the live view
    // The desktop's windows at the frozen moment, image coordinates, topmost first (CaptureContext reads them).
    std::vector<Rect> windows;

    // The screen the selection belongs to, and its scale: image pixels per selection coordinate.
    const ScreenRow& sel_row() const { return screens.rows[sel_screen]; }
    double scale() const { return sel_row().scale; }
    // Where a selection made on screen `row` may reach: the screens of its scale that it touches, within
    // the image.
    QRect selection_bounds(int row) const;

    // The selection in its screen's logical coordinates, exactly (for painting and pointing), and in whole
    // logical pixels: for a selection made by a drag, the dragged rectangle; what the log lines name.
    QRectF sel_local() const;
    QRect sel() const;
    // A selection that survived its drag: valid and wider than 2 logical pixels.
    bool has_usable_selection() const { return sel_phys.isValid() && sel().width() > 2; }
    // The least width and height of a selection in image pixels: a drag of MIN_SELECTION logical pixels.
    int min_selection_phys() const;

    // Makes the selection the rectangle `local` of screen `row`'s logical coordinates (a drag's): its image
    // pixels are its corner and size scaled, the corner rounded down and the size truncated.
    void select_local(int row, const QRect& local);
    // Makes the selection exactly `image_rect`, cut to selection_bounds(screen_row), as a new selection
    // does: the marks go.
    void select_image_rect(int screen_row, const QRect& image_rect);
    // No selection, no marks.
    void clear_selection();
    // Drops every mark and what could be redone.
    void drop_marks();

    // The text shape whose hit box holds `rel` (selection coordinates); later texts win.
    ShapePtr hit_text(const QPointF& rel) const;

    // Moves or resizes the selection to `to` (image coordinates), leaving the marks where they are on the
    // screen: they are kept in selection coordinates, so they shift by the opposite of the corner's move.
    void move_selection(const QRect& to);
    // The keyboard's nudges, by image pixels: the whole selection moved by `step`, or its right and bottom
    // edges, never past where it may reach nor below the least size. False when nothing could change.
    bool move_by(const QPoint& step);
    bool resize_by(const QPoint& step);

    // A new mark, on top; what was undone can no longer be redone.
    void add_shape(ShapePtr shape);
    // Takes the newest mark away, or brings the last one undone back; false when there is none.
    bool undo();
    bool redo();
};

inline constexpr int MIN_SELECTION = 4;  // logical pixels: a drag smaller than this in either direction is dropped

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

// The selection in the local coordinates of screen `row`: the logical pixels there that show any of its
// image pixels, for placing windows beside it on that screen.
Rect selection_on(const CaptureModel& model, int row);

QRect to_qrect(const Rect& r);
Rect to_rect(const QRect& r);

}  // namespace lumicrop
