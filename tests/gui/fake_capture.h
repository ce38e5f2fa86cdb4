// A capture on a synthetic frozen desktop, set up without run_capture: no lock, no grab, no watchdog.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <ostream>
#include <utility>
#include <vector>

#include "capture/capture_context.h"
#include "capture/overlay.h"
#include "tools/position_picture.h"

// Readable values in test failures.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << "," << p.y() << ")"; }
inline void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << "," << p.y() << ")"; }
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
namespace lumicrop {
inline void PrintTo(ShapeKind kind, std::ostream* os) { *os << kind_key(kind).toStdString(); }
inline void PrintTo(PaletteColor color, std::ostream* os) { *os << color_text(color).toStdString(); }
}  // namespace lumicrop

namespace lumicrop::test {

// The position picture as a frozen screen: a pixel tells where in the frozen image it came from.
inline QRgb position_pixel(int x, int y) { return 0xFF000000 | position_rgb(x, y); }
inline QPoint position_in_picture(QRgb pixel) {
    const PicturePosition at = position_of(pixel);
    return {at.x, at.y};
}

inline QImage position_image(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.setPixel(x, y, position_pixel(x, y));
    return img;
}

inline QImage white_image(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// A desktop of `lw` x `lh` logical pixels at `scale` physical pixels per logical one, origin (0, 0).
class FakeCapture {
public:
    explicit FakeCapture(int lw = 400, int lh = 300, double scale = 1.0, QImage frozen = {}) {
        ctx.app = qApp;
        CaptureModel& m = ctx.model;
        m.img = frozen.isNull() ? position_image(static_cast<int>(lw * scale), static_cast<int>(lh * scale)) : frozen;
        m.pw = m.img.width();
        m.ph = m.img.height();
        m.screens.rows = {{"", {0, 0, lw, lh}, {0, 0, m.pw, m.ph}, scale}};
        overlay_ = new Overlay(ctx);
    }
    // A desktop of several screens: `rows` say where each lies (logical) and which pixels of `frozen` it shows.
    FakeCapture(QImage frozen, std::vector<ScreenRow> rows, int primary = 0) {
        ctx.app = qApp;
        CaptureModel& m = ctx.model;
        m.img = std::move(frozen);
        m.pw = m.img.width();
        m.ph = m.img.height();
        m.screens.rows = std::move(rows);
        m.screens.primary = primary;
        overlay_ = new Overlay(ctx);
    }
    FakeCapture(const FakeCapture&) = delete;
    FakeCapture& operator=(const FakeCapture&) = delete;
    // A quit closes the overlay, which then deletes itself.
    ~FakeCapture() { delete overlay_.data(); }

    Overlay& overlay() { return *overlay_; }
    CaptureModel& model() { return ctx.model; }

    CaptureContext ctx;

private:
    QPointer<Overlay> overlay_;
};

inline ShapePtr make_shape(ShapeKind kind, QVector<QPointF> pts, const QString& text = {},
                           PaletteColor color = COLORS[0]) {
    return std::make_shared<Shape>(Shape{kind, color, std::move(pts), text});
}

}  // namespace lumicrop::test
