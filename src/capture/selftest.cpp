#include "capture/selftest.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "capture/capture_context.h"
#include "capture/output.h"
#include "capture/overlay.h"
#include "capture/shapes.h"
#include "capture/toolbar.h"
#include "core/log.h"
#include "longshot/frame_image.h"
#include "longshot/grab_region.h"
#include "longshot/stitch.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

// A failed check: its description ends the script.
struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(bool passed, const QString& description = {}) {
    if (!passed) throw CheckFailed(description.toStdString());
}

// Synthetic left-button events, delivered as the window system's would be.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void press(QWidget* w, QPoint p) { send_mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
void move(QWidget* w, QPoint p) { send_mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, QPoint p) { send_mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
void click(QWidget* w, QPoint p) {
    press(w, p);
    release(w, p);
}

// Lets the event loop run for `ms` milliseconds: timers, repaints and clicks go on meanwhile.
void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A drag with the left button: press at the first point, moves through the others, release at the last.
void drag(QWidget* w, std::initializer_list<QPoint> points) {
    const QPoint* p = points.begin();
    press(w, *p);
    for (++p; p != points.end(); ++p) move(w, *p);
    release(w, *(points.end() - 1));
}

QString point_text(QPoint p) { return QString("(%1, %2)").arg(p.x()).arg(p.y()); }
QString rect_text(const QRect& r) {
    return QString("(%1,%2) %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
const char* py_bool(bool value) { return value ? "True" : "False"; }

void print_line(const QString& line) { platform::write_stdout(line.toStdString() + platform::LINE_END); }

// Frame A: 200 rows of 60 pixels whose bytes follow (60 i + j) mod 251; frame B: A's rows 60 to 199, then
// 60 rows of the byte 200. B is A scrolled by 60 rows with new content below.
std::pair<BgrFrame, BgrFrame> synthetic_frames() {
    BgrFrame a(200, 60), b(200, 60);
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 60; ++j)
            for (int c = 0; c < 3; ++c) a.row(i)[j * 3 + c] = static_cast<std::uint8_t>((60 * i + j) % 251);
    for (int i = 0; i < 200; ++i)
        for (std::size_t k = 0; k < b.row_bytes(); ++k) b.row(i)[k] = i < 140 ? a.row(i + 60)[k] : 200;
    return {a, b};
}

}  // namespace

void _selftest(CaptureContext& ctx, Overlay& overlay) {
    // The verdict goes to the console that started the capture, as the benchmark's does (on Windows a
    // program without a console of its own writes to nothing otherwise).
    platform::connect_standard_output();
    try {
        CaptureModel& model = ctx.model;
        QWidget* w = &overlay;

        // The selection, and the toolbar its release shows.
        drag(w, {{100, 100}, {300, 200}, {500, 400}});
        check(model.sel().width() > 100, "sel not created: " + rect_text(model.sel()));
        check(overlay.toolbar != nullptr, "toolbar missing");
        Toolbar& toolbar = *overlay.toolbar;

        // Three shapes: a rectangle, a pen stroke and a mosaic stroke.
        toolbar.on_tool(toolbar.btn_rect);
        check(model.tool == ShapeKind::rect);
        drag(w, {{150, 150}, {280, 260}});
        check(model.shapes.size() == 1 && model.shapes.first()->kind == ShapeKind::rect);
        toolbar.on_tool(toolbar.btn_pen);
        check(model.tool == ShapeKind::pen);
        drag(w, {{160, 320}, {180, 340}, {220, 350}, {260, 330}});
        check(model.shapes.last()->kind == ShapeKind::pen);
        toolbar.on_tool(toolbar.btn_mosaic);
        check(model.tool == ShapeKind::mosaic);
        press(w, {380, 280});
        move(w, {420, 300});
        release(w, {450, 290});
        check(model.shapes.last()->kind == ShapeKind::mosaic);

        // No tool: the second click on a ticked tool unticks it.
        model.tool.reset();
        toolbar.on_tool(toolbar.btn_rect);
        toolbar.on_tool(toolbar.btn_rect);

        // A text, dragged by its hit box.
        auto text = std::make_shared<Shape>(
            Shape{ShapeKind::text, PaletteColor::yellow, {QPointF(60, 200)}, QString::fromUtf8("测试ABC123")});
        model.shapes.append(text);
        overlay.update_undo();
        overlay.update_views();
        const QPoint t0 = text->pts.first().toPoint();
        drag(w, {{160, 305}, {190, 335}});
        const QPoint t1 = text->pts.first().toPoint();
        check((t1 - t0).manhattanLength() >= 40, "text drag failed: " + point_text(t0) + " -> " + point_text(t1));
        log(("selftest text drag: " + point_text(t0) + " -> " + point_text(t1)).toStdString());

        // The mosaic in the composed crop. The samples are selection points at the capture's scale, so that
        // they land on the same image pixels at every scale; they lie on the stroke's middle line, from
        // (280, 180) to (320, 200), well inside its width, so that whatever the desktop shows there the
        // crop must show the mosaic source.
        const QRect r = current_rect_phys(model);
        const QImage raw = model.img.copy(r);
        const QImage out = compose(model, model.img.copy(r));
        check(model.mosaic_src && model.mosaic_src->width() == r.width());
        int same = 0, hit = 0;
        for (QPoint point : {QPoint(285, 182), QPoint(295, 187), QPoint(305, 192), QPoint(315, 197)}) {
            const QPoint at(static_cast<int>(point.x() * model.scale()), static_cast<int>(point.y() * model.scale()));
            if (!out.rect().contains(at)) continue;
            if (out.pixel(at) == model.mosaic_src->pixel(at)) ++same;
            if (out.pixel(at) != raw.pixel(at)) ++hit;
        }
        log(QString::asprintf("selftest mosaic check: same_as_src=%d/4 diff_from_raw=%d/4", same, hit).toStdString());
        check(same >= 3, QString::asprintf("mosaic not composited (same=%d)", same));

        // Stitching on synthetic frames.
        const auto [a, b] = synthetic_frames();
        const Overlap overlap = find_overlap(a, b);
        const int add = 200 - overlap.rows;
        check(std::abs(overlap.rows - 140) <= 4 && overlap.diff < 2.0 && std::abs(add - 60) <= 4,
              QString::asprintf("find_overlap failed: S=%d add=%d d=%.2f", overlap.rows, add, overlap.diff));
        const BgrFrame a_copy = a;
        check(frames_still(a, a_copy), "bottom detect failed");
        check(!frames_still(a, b), "still false-positive");
        log(QString::asprintf("selftest scroll overlap: S=%d(expect 140) add=%d d=%.2f; still_same=%s still_diff=%s",
                              overlap.rows, add, overlap.diff, py_bool(frames_still(a, a_copy)),
                              py_bool(frames_still(a, b)))
                .toStdString());

        // Two live grabs of the selection: the overlay does not change between them.
        const QRect r2 = current_rect_phys(model);
        const Rect region{r2.x(), r2.y(), r2.width(), r2.height()};
        RegionGrabber grabber(model.p_left, model.p_top);
        BgrFrame g1, g2;
        std::string error;
        check(grabber.grab_region(region, g1, error) && grabber.grab_region(region, g2, error),
              "grab failed: " + QString::fromStdString(error));
        check(frames_still(g1, g2), "two grabs of static screen differ?!");
        const QImage q2 = arr_to_qimage(g1);
        check(q2.width() == r2.width() && q2.height() == r2.height());
        log(QString::asprintf("selftest scroll grab: %dx%d still=True qimage ok", q2.width(), q2.height())
                .toStdString());

        // A long capture, started and cancelled.
        overlay.on_scroll();
        wait_ms(1300);
        ScrollPanel* panel = overlay.scroll_panel();
        BorderWindow* border = overlay.scroll_border();
        check(panel && border, "scroll UI not created");
        check(border->isVisible(), "scroll border not visible");
        check(panel->isVisible(), "scroll panel not visible");
        const QPixmap preview = panel->preview()->pixmap();
        check(!preview.isNull(), "preview empty after 1.3s (loop not running?)");
        log(QString::asprintf("selftest scroll smoke: panel=%s border=%s preview=%dx%d", py_bool(panel->isVisible()),
                              py_bool(border->isVisible()), preview.width(), preview.height())
                .toStdString());
        QPushButton* cancel = panel->btn_cancel();
        click(cancel, cancel->rect().center());
        wait_ms(250);
        check(overlay.scroll_panel() == nullptr, "scroll cleanup failed");
        check(overlay.isVisible(), "overlay not restored after cancel");
        log("selftest scroll cancel: ok");

        // The verdict: how many samples of a 5-pixel grid the annotations changed.
        int diff = 0;
        for (int y = 0; y < out.height(); y += 5)
            for (int x = 0; x < out.width(); x += 5)
                if (out.pixel(x, y) != raw.pixel(x, y)) ++diff;
        const int shapes = static_cast<int>(model.shapes.size());
        log(QString::asprintf("selftest: shapes=%d diff_pixels=%d crop=%dx%d", shapes, diff, out.width(), out.height())
                .toStdString());
        print_line(QString::asprintf("SELFTEST_DIFF=%d", diff));
        print_line(QString("SELFTEST_") + (diff > 50 && shapes == 4 ? "OK" : "FAIL"));

        // The crop, written where the variable says and copied; whether the file could be written is not
        // the test's business.
        const QImage crop2 = compose(model, model.img.copy(r));
        save_image(crop2, QString::fromStdString(platform::environment(SELFTEST_VARIABLE)));
        QApplication::clipboard()->setImage(crop2);
        flush_clipboard();
        log("selftest clipboard flush done");
        finish(ctx, 300);
    } catch (const std::exception& failure) {
        const std::string description = failure.what();
        platform::write_stderr(description + "\n");
        log("selftest error: " + description);
        print_line("SELFTEST_EXCEPTION");
        finish(ctx, 0);
    }
}

}  // namespace lumicrop
