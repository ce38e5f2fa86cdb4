// What a pointer move costs the overlay now that a loupe follows it: the region Qt repaints for one move and
// the time of that frame (the move's event, the paint and the flush to the window), while hovering with no
// selection and while dragging one out, beside the frame of the whole screen that every drag move painted
// before. Runs on the offscreen platform; no display is needed.
//
//   loupe_paint_bench [--size WIDTHxHEIGHT] [--scale S] [--moves N]
//
// The size is the screen's in logical pixels (default 1920x1080); --scale sets QT_SCALE_FACTOR, so that
// --size 1920x1080 --scale 2 paints a 3840x2160 screen at 200 %. Prints one line per case: the median and
// 90th percentile of N frames (default 300), the median repainted area (logical pixels, and as a share of
// the screen) and the bounds of the last frame's region.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_context.h"
#include "capture/overlay.h"

namespace {

using namespace lumicrop;

// The area of the last paint the overlay received.
struct PaintArea : QObject {
    long long area = 0;
    QRect bounds;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        area = 0;
        for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
        bounds = region.boundingRect();
        return false;
    }
};

struct Figures {
    double median_ms, p90_ms;
    long long area;
    QRect bounds;
};

Figures frames(PaintArea& spy, int moves, const std::function<void(int)>& step) {
    std::vector<double> ms;
    std::vector<long long> areas;
    QRect bounds;
    for (int i = 0; i < moves; ++i) {
        QElapsedTimer clock;
        clock.start();
        step(i);
        QApplication::processEvents();  // the update request: paint and flush
        ms.push_back(clock.nsecsElapsed() / 1e6);
        areas.push_back(spy.area);
        bounds = spy.bounds;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(areas.begin(), areas.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], areas[areas.size() / 2], bounds};
}

void print(const char* name, const Figures& f, const QSize& screen) {
    std::printf(
        "  %-34s frame median %6.3f ms  p90 %6.3f ms  repainted %7lld px (%5.1f %%; median), last within %dx%d\n", name,
        f.median_ms, f.p90_ms, f.area, 100.0 * f.area / (screen.width() * screen.height()), f.bounds.width(),
        f.bounds.height());
}

void mouse(Overlay& overlay, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, overlay.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &event);
}

}  // namespace

int main(int argc, char** argv) {
    QSize size(1920, 1080);
    double scale = 1;
    int moves = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0)
            std::sscanf(argv[i + 1], "%dx%d", &size.rwidth(), &size.rheight());
        else if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--moves") == 0)
            moves = std::atoi(argv[i + 1]);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    const std::string screen_size = std::to_string(static_cast<int>(size.width() * scale)) + "x" +
                                    std::to_string(static_cast<int>(size.height() * scale));
    ::setenv("QT_QPA_OFFSCREEN_SCREEN_SIZE", screen_size.c_str(), 1);
    QApplication app(argc, argv);

    CaptureContext ctx;
    ctx.app = &app;
    CaptureModel& m = ctx.model;
    m.img =
        QImage(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale), QImage::Format_RGB32);
    for (int y = 0; y < m.img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m.img.scanLine(y));
        for (int x = 0; x < m.img.width(); ++x) row[x] = qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256);
    }
    m.pw = m.img.width();
    m.ph = m.img.height();
    m.screens.rows = {{"", {0, 0, size.width(), size.height()}, {0, 0, m.pw, m.ph}, scale}};
    auto* overlay = new Overlay(ctx);
    overlay->show();
    if (!QTest::qWaitForWindowExposed(overlay)) return 1;
    QTest::qWait(100);  // the first frame and the hint after it
    PaintArea spy;
    overlay->installEventFilter(&spy);

    std::printf("%dx%d logical at %.2f (%dx%d device pixels, dpr %.2f), %d frames each:\n", size.width(), size.height(),
                scale, m.pw, m.ph, overlay->devicePixelRatioF(), moves);
    // A pointer crossing the middle of the screen, 3 pixels a move.
    const QPointF from(size.width() / 4.0, size.height() / 3.0);
    const auto along = [&](int i) { return from + QPointF(3.0 * i, 1.0 * i); };
    print("hover, the loupe only",
          frames(spy, moves, [&](int i) { mouse(*overlay, QEvent::MouseMove, along(i), Qt::NoButton, Qt::NoButton); }),
          size);
    mouse(*overlay, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();  // the press repaints everything once: the hint goes
    print("drag, selection + label + loupe",
          frames(spy, moves,
                 [&](int i) { mouse(*overlay, QEvent::MouseMove, along(i + 1), Qt::NoButton, Qt::LeftButton); }),
          size);
    // What every drag move painted before: the whole window.
    print("whole screen (a drag move before)",
          frames(spy, moves,
                 [&](int i) {
                     mouse(*overlay, QEvent::MouseMove, along(moves + 1 - i % 2), Qt::NoButton, Qt::LeftButton);
                     overlay->update();
                 }),
          size);
    return 0;
}
