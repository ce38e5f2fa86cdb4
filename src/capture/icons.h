// The toolbar's icons, drawn at run time: no image files ship with the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace lumicrop {

inline constexpr int TOOL_ICON = 24;   // edge of a tool or action icon
inline constexpr int COLOR_ICON = 16;  // edge of a colour swatch

// The icon of a tool or action: "rect", "ellipse", "pen", "text", "mosaic", "undo", "done", "save",
// "scroll" or "quit"; any other kind is a transparent icon. 24 x 24, sharp at the screen's scale too.
QIcon make_icon(const QString& kind);

// A round swatch of `color` (a colour text such as "#FF3B30") with a grey outline; 16 x 16.
QIcon color_icon(const QString& color);

// One drawing of either at a device pixel ratio (1: one pixel per logical pixel); exposed for tests.
QPixmap icon_pixmap(const QString& kind, qreal dpr);
QPixmap color_pixmap(const QString& color, qreal dpr);

}  // namespace lumicrop
