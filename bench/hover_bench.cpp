// What moving the pointer over the frozen desktop costs before a drag, when each move can change the
// outlined window: one move's handling and the repaint that follows it, on a full-screen overlay of
// 1920 x 1080 logical pixels with two windows of 800 x 800 side by side. Beside it, the same overlay
// repainted whole, which is what a move would cost if it repainted the screen. On Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise (xcb on a display: the flush to the X server included). The
// argument is the frozen image's scale in percent; the toolkit's own scale is QT_SCALE_FACTOR's.
//
//   [QT_QPA_PLATFORM=xcb] hover_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//
// The counter painted_px is the pixels of the window that each repaint covered (logical pixels).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <memory>

#include "capture/capture_context.h"
#include "capture/overlay.h"

namespace {

using namespace lumicrop;

// Sums the area that each paint event of a window covers.
class PaintCounter : public QObject {
public:
    long long painted = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) painted += 1LL * r.width() * r.height();
        return false;
    }
};

// A capture of a 1920 x 1080 logical desktop at `scale` with two large windows side by side, shown.
struct HoverCapture {
    CaptureContext ctx;
    Overlay* overlay;
    PaintCounter counter;

    explicit HoverCapture(double scale) {
        ctx.app = qApp;
        CaptureModel& m = ctx.model;
        m.pw = static_cast<int>(1920 * scale);
        m.ph = static_cast<int>(1080 * scale);
        m.img = QImage(m.pw, m.ph, QImage::Format_RGB32);
        for (int y = 0; y < m.ph; ++y) {
            auto* row = reinterpret_cast<QRgb*>(m.img.scanLine(y));
            for (int x = 0; x < m.pw; ++x) row[x] = qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256);
        }
        m.screens.rows = {{"", {0, 0, 1920, 1080}, {0, 0, m.pw, m.ph}, scale}};
        const auto s = [scale](int v) { return static_cast<int>(v * scale); };
        m.windows = {{s(100), s(100), s(800), s(800)}, {s(1000), s(100), s(800), s(800)}};
        overlay = new Overlay(ctx);
        overlay->show();
        settle();
        overlay->installEventFilter(&counter);
    }
    ~HoverCapture() {
        overlay->removeEventFilter(&counter);
        overlay->hide();
        delete overlay;
    }
    void move(QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, overlay->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &event);
    }
    static void settle() {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
};

void hover(benchmark::State& state, double scale, QPointF a, QPointF b) {
    HoverCapture capture(scale);
    bool there = false;
    long long repaints = 0;
    for (auto _ : state) {
        capture.move((there = !there) ? b : a);
        HoverCapture::settle();
        ++repaints;
    }
    state.counters["painted_px"] = static_cast<double>(capture.counter.painted) / static_cast<double>(repaints);
}

// From one window to the other: the old outline goes, the new one comes.
void BM_HoverAcrossWindows(benchmark::State& state) {
    hover(state, static_cast<double>(state.range(0)) / 100, {300, 300}, {1300, 300});
}
// Within one window: nothing changes, nothing is painted.
void BM_HoverWithinWindow(benchmark::State& state) {
    hover(state, static_cast<double>(state.range(0)) / 100, {300, 300}, {400, 350});
}
// The whole overlay repainted: what each move would cost otherwise.
void BM_FullRepaint(benchmark::State& state) {
    HoverCapture capture(static_cast<double>(state.range(0)) / 100);
    long long repaints = 0;
    for (auto _ : state) {
        capture.overlay->update();
        HoverCapture::settle();
        ++repaints;
    }
    state.counters["painted_px"] = static_cast<double>(capture.counter.painted) / static_cast<double>(repaints);
}
BENCHMARK(BM_HoverAcrossWindows)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverWithinWindow)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says for every window shown that it cannot raise it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
