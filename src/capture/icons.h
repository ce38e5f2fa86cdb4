// The toolbar's icons, drawn at run time: no image files ship with the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "capture/shapes.h"

namespace lumicrop {

inline constexpr int TOOL_ICON = 24;   // edge of a tool or action icon
inline constexpr int COLOR_ICON = 16;  // edge of a colour swatch

// The drawings of the toolbar's buttons: the five tools, undo, and the four actions.
enum class IconKind { rect, ellipse, pen, text, mosaic, undo, done, save, scroll, quit };

// The drawing of the tool that draws `kind`.
IconKind tool_icon(ShapeKind kind);

// The icon of a tool or action; 24 x 24, sharp at the screen's scale too.
QIcon make_icon(IconKind kind);

// A round swatch of `color` with a grey outline; 16 x 16.
QIcon color_icon(PaletteColor color);

// One drawing of either at a device pixel ratio (1: one pixel per logical pixel); exposed for tests.
QPixmap icon_pixmap(IconKind kind, qreal dpr);
QPixmap color_pixmap(PaletteColor color, qreal dpr);

}  // namespace lumicrop
