// Annotation records and the one routine that paints them, live on the overlay and at image resolution.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <array>
#include <memory>
#include <optional>

class QPainter;

namespace lumicrop {

struct CaptureModel;

// The palette in toolbar order; the first is the colour at start.
inline const std::array<QString, 5> COLORS{"#FF3B30", "#FFCC00", "#147DFA", "#00C853", "#FFFFFF"};
inline constexpr int PEN_W = 2;              // logical pixels: rect, ellipse, pen
inline constexpr int MOSAIC_W = 16;          // logical pixels: width of a mosaic stroke
inline constexpr int MOSAIC_BLOCK = 28;      // image pixels: edge of a mosaic block
inline constexpr int TEXT_PX = 20;           // logical pixels: text font size
inline constexpr int TEXT_BASELINE_OFF = 5;  // int(TEXT_PX * 0.25)

// One annotation, in selection coordinates. Records are shared by identity: the model's list, the
// one being edited and the compose pass all point at the same record.
struct Shape {
    QString kind;   // "rect", "ellipse", "pen", "mosaic" or "text"
    QString color;  // one of COLORS
    QVector<QPoint> pts;
    QString text;  // "text" only; '\n' separates lines
};
using ShapePtr = std::shared_ptr<Shape>;

// Paints `shape` on a painter already set up in selection coordinates. Only the selection's size is
// read. Sets its own pen, brush and font; leaves antialiasing to the caller.
void draw_shape(QPainter& painter, const Shape& shape, const QImage* mosaic_src, const std::optional<QRect>& sel);

// The hit box of a text record, in selection coordinates.
QRect text_bbox(const Shape& shape);

// The pixelated picture of the selection's image rectangle that mosaic strokes reveal; none when that
// rectangle is narrower or lower than 2 image pixels.
std::optional<QImage> make_mosaic_src(const CaptureModel& model);

// The same pixelation for any image rectangle; exposed for tests.
std::optional<QImage> mosaic_of(const QImage& img, const QRect& r);

// Burns the model's kept records into `crop` (a copy of the frozen image cut to the selection) at the
// selection screen's scale. Without records the crop is returned untouched.
QImage compose(const CaptureModel& model, QImage crop);

// The selection's image with its records burnt in: what copy and save produce.
QImage output_image(const CaptureModel& model);

}  // namespace lumicrop
