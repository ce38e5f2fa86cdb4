// The loupe beside the pointer while a selection is being chosen: the frozen pixels around the pointer
// enlarged, the pixel under it marked, its physical desktop position and its colour. What it reads, where
// it goes and how it is drawn, apart from the overlay that shows it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include "capture/capture_model.h"

class QPainter;

namespace lumicrop {

inline constexpr int LOUPE_PIXELS = 15;       // frozen pixels across and down; odd, so one lies in the middle
inline constexpr int LOUPE_CELL = 8;          // logical pixels per frozen pixel, as near as device pixels allow
inline constexpr int LOUPE_GAP = 20;          // from the pointer's hot spot to the loupe, clear of the cursor
inline constexpr int LOUPE_INFO_HEIGHT = 42;  // the panel under the pixels: position and colour

// What the loupe shows for a pointer position.
struct LoupeReading {
    QPoint pixel;                   // image coordinates of the pixel under the pointer
    QPoint desktop;                 // the same pixel in physical desktop coordinates (the primary monitor's corner 0,0)
    QRgb rgb = 0;                   // its colour; black outside the frozen image
    QString position_text() const;  // "X, Y"
    QString color_text() const;     // "#RRGGBB", upper case
};

// The pixel under a pointer at `local` (logical, with its fraction) on screen `row`. On a screen at 200 %
// a logical pixel covers 2 x 2 physical ones: the fraction of the position says which, so the position is
// scaled before it is cut to whole pixels, never rounded first.
LoupeReading read_loupe(const CaptureModel& model, int row, QPointF local);

// The loupe's size in logical pixels on a screen whose device pixels are `dpr` per logical one: its cells
// are a whole number of device pixels each.
QSize loupe_size(qreal dpr);

// Where a loupe of `size` goes beside a pointer at `pointer` on a screen of `screen` (both in that screen's
// local coordinates): below and to the right, turned to the other side of the pointer on an axis where
// it would leave the screen, so that it never covers the pointer and stays on the pointer's screen (a
// screen too small for it on either side gets it at the screen's edge).
QRect loupe_rect(QPoint pointer, QSize screen, QSize size);

// Draws the loupe for `reading` into `rect` (logical) from the frozen image `img`, its pixels enlarged in
// whole device pixels (`dpr` per logical one), nearest neighbour, so they stay sharp at any scale.
void paint_loupe(QPainter& painter, const QImage& img, const LoupeReading& reading, const QRect& rect, qreal dpr);

}  // namespace lumicrop
