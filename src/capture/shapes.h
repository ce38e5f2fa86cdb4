// Annotation records and the one routine that paints them, live on the overlay and at image resolution.
#pragma once

#include <QColor>  // QRgb
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <array>
#include <memory>
#include <optional>

class QPainter;

namespace lumicrop {

// What a record is, and so what a tool draws. The toolbar's order.
enum class ShapeKind { rect, ellipse, pen, text, mosaic };

// The kind's key: "rect", "ellipse", "pen", "text" or "mosaic", as log lines and button names show it.
QString kind_key(ShapeKind kind);

// The colours a mark may have.
enum class PaletteColor { red, yellow, blue, green, white };

// The palette in toolbar order; the first is the colour at start.
inline constexpr std::array<PaletteColor, 5> COLORS{PaletteColor::red, PaletteColor::yellow, PaletteColor::blue,
                                                    PaletteColor::green, PaletteColor::white};

// The colour's pixel value, opaque.
QRgb palette_rgb(PaletteColor color);
// A pixel's colour as text: a number sign and six upper-case hexadecimal digits, such as "#FF3B30".
QString rgb_text(QRgb rgb);
// The palette colour as such a text.
QString color_text(PaletteColor color);

inline constexpr int PEN_W = 2;              // logical pixels: rect, ellipse, pen
inline constexpr int MOSAIC_W = 16;          // logical pixels: width of a mosaic stroke
inline constexpr int MOSAIC_BLOCK = 28;      // image pixels: edge of a mosaic block
inline constexpr int TEXT_PX = 20;           // logical pixels: text font size
inline constexpr int TEXT_BASELINE_OFF = 5;  // int(TEXT_PX * 0.25)

// One annotation, in selection coordinates. Records are shared by identity: the model's list, the
// one being edited and the compose pass all point at the same record. The points are where the pointer
// was, in whole logical pixels of the screen; they become fractional when the selection moves by less than
// a logical pixel, so that the marks stay exactly where they were on the frozen image.
struct Shape {
    ShapeKind kind;
    PaletteColor color;
    QVector<QPointF> pts;
    QString text;  // text records only; '\n' separates lines
};
using ShapePtr = std::shared_ptr<Shape>;

// Paints `shape` on a painter already set up in selection coordinates. Only the selection's size is
// read. Sets its own pen, brush and font; leaves antialiasing to the caller.
void draw_shape(QPainter& painter, const Shape& shape, const QImage* mosaic_src, const std::optional<QRectF>& sel);

// The hit box of a text record, in selection coordinates.
QRectF text_bbox(const Shape& shape);

// The pixelated picture of image rectangle `r` that mosaic strokes reveal: blocks of about MOSAIC_BLOCK
// pixels; none when `r` is narrower or lower than 2 pixels.
std::optional<QImage> mosaic_of(const QImage& img, const QRect& r);

// Burns `shapes` into `crop`, whose origin is the selection's corner, at `scale` image pixels per
// selection coordinate. Without records the crop is returned untouched.
QImage burn_in(const QList<ShapePtr>& shapes, QImage crop, double scale, const QImage* mosaic_src, const QRectF& sel);

}  // namespace lumicrop
