// What drawing the annotations costs: one record of each kind painted as the overlay's live view paints
// it (logical pixels, antialiased, on a full-screen 1920 x 1080 backing image), and every kind composed
// into the copy at a scale of 2. Runs on the offscreen platform; no display is needed.
//
//   shapes_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "capture/capture_model.h"
#include "capture/shapes.h"

namespace {

using namespace lumicrop;

constexpr int SEL_W = 800, SEL_H = 500;  // the selection, logical pixels
const QRect SEL(400, 200, SEL_W, SEL_H);

// A wavy stroke across the selection, a point every 3 pixels: what a brisk drag gives.
QVector<QPointF> stroke() {
    QVector<QPointF> pts;
    for (int x = 20; x < SEL_W - 20; x += 3)
        pts.append(QPoint(x, SEL_H / 2 + static_cast<int>(std::lround(120 * std::sin(x / 60.0)))));
    return pts;
}

ShapePtr shape(ShapeKind kind, QVector<QPointF> pts, const QString& text = {}) {
    return std::make_shared<Shape>(Shape{kind, COLORS[0], std::move(pts), text});
}

// One record of each kind, in the order of the toolbar.
QList<ShapePtr> one_of_each() {
    return {shape(ShapeKind::rect, {{40, 30}, {700, 420}}), shape(ShapeKind::ellipse, {{60, 50}, {680, 400}}),
            shape(ShapeKind::pen, stroke()),
            shape(ShapeKind::text, {{100, 100}}, QStringLiteral("A note\nof two lines")),
            shape(ShapeKind::mosaic, stroke())};
}

// A frozen desktop at twice the logical size with the selection in it, and its mosaic source.
CaptureModel model_with(const QList<ShapePtr>& shapes) {
    CaptureModel m;
    m.img = QImage(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < m.img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m.img.scanLine(y));
        for (int x = 0; x < m.img.width(); ++x) row[x] = qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256);
    }
    m.pw = m.img.width();
    m.ph = m.img.height();
    m.screens.rows = {{"", {0, 0, 1920, 1080}, {0, 0, m.pw, m.ph}, 2.0}};
    m.select_local(0, SEL);
    m.shapes = shapes;
    m.mosaic_src = make_mosaic_src(m);
    return m;
}

// The live view of one record, as the overlay paints it on its backing image.
void live_view(benchmark::State& state, int index) {
    const CaptureModel m = model_with(one_of_each());
    const ShapePtr record = m.shapes[index];
    QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    for (auto _ : state) {
        painter.save();
        painter.translate(m.sel_local().topLeft());
        painter.setRenderHint(QPainter::Antialiasing);
        draw_shape(painter, *record, &*m.mosaic_src, m.sel_local());
        painter.restore();
    }
    state.SetLabel(kind_key(record->kind).toStdString());
}

void BM_LiveRect(benchmark::State& state) { live_view(state, 0); }
void BM_LiveEllipse(benchmark::State& state) { live_view(state, 1); }
void BM_LivePen(benchmark::State& state) { live_view(state, 2); }
void BM_LiveText(benchmark::State& state) { live_view(state, 3); }
void BM_LiveMosaic(benchmark::State& state) { live_view(state, 4); }
BENCHMARK(BM_LiveRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveEllipse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivePen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveMosaic)->Unit(benchmark::kMicrosecond);

// Every kind burnt into the 1600 x 1000 crop that a copy takes, the crop's copy included.
void BM_ComposeAll(benchmark::State& state) {
    const CaptureModel m = model_with(one_of_each());
    for (auto _ : state) benchmark::DoNotOptimize(output_image(m));
}
BENCHMARK(BM_ComposeAll)->Unit(benchmark::kMillisecond);

// One arrow key's work on the model: the selection (nearly the whole 3840 x 2160 desktop at 200 %, or the
// 1600 x 1000 one) moved by one image pixel, its marks with it, and the mosaic source rebuilt for what it
// covers now, as every nudge does before the repaint.
void BM_Nudge(benchmark::State& state) {
    CaptureModel m = model_with(one_of_each());
    if (state.range(0)) m.select_local(0, {2, 2, 1916, 1076});
    m.shapes = one_of_each();
    int step = 1;
    for (auto _ : state) {
        if (!m.move_by({step, 0})) step = -step;
        m.mosaic_src = make_mosaic_src(m);
    }
    state.SetLabel(state.range(0) ? "3832x2152" : "1600x1000");
}
BENCHMARK(BM_Nudge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
