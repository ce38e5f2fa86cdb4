// One long-capture tick at 1920 x 1000 (grab, stillness, fixed bands, overlap, join, preview) on the X
// display that DISPLAY names, its stitching part alone, on a plain page and on one framed by a header, a
// footer and a sidebar that stay put, and the overlap search alone on content from easy to hardest.
// A tick has 420 ms in all; the target is under 20 ms. bench/stitch_bench.sh runs it on a private Xvfb.
//
//   stitch_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

#include <QSize>
#include <string>

#include "longshot/frame_image.h"
#include "longshot/grab_region.h"
#include "longshot/stitch.h"

namespace {

using lumicrop::BgrFrame;

constexpr int W = 1920;
constexpr int H = 1000;
constexpr int SCROLL = 300;  // rows a frame moves between ticks: a brisk wheel scroll

BgrFrame rows_of(const BgrFrame& f, int first, int count) {
    BgrFrame out(count, f.width);
    std::copy_n(f.row(first), count * f.row_bytes(), out.data.begin());
    return out;
}

void fill_rect(BgrFrame& f, int x0, int y0, int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    for (int y = y0; y < std::min(f.height, y0 + h); ++y) {
        for (int x = x0; x < std::min(f.width, x0 + w); ++x) {
            std::uint8_t* p = f.row(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    }
}

// A web page or document: a white column of text lines (random glyph bitmaps in words), a grey side bar,
// now and then a photo-like block. Most rows are unlike their neighbours, as in real text, but blank rows
// between lines repeat.
BgrFrame document_page(int rows) {
    std::mt19937 rng(1);
    BgrFrame f(rows, W);
    std::fill(f.data.begin(), f.data.end(), std::uint8_t{255});
    fill_rect(f, 0, 0, 320, rows, 0xF3, 0xF1, 0xEF);
    std::bernoulli_distribution ink(0.35);
    std::uniform_int_distribution<int> word_len(2, 9), photo_at(0, 30), shade(0, 255);
    for (int top = 10; top + 24 < rows; top += 24) {
        if (photo_at(rng) == 0 && top + 300 < rows) {  // a picture instead of the next dozen lines
            for (int y = top; y < top + 288; ++y)
                for (int x = 400; x < 1400; ++x) {
                    std::uint8_t* p = f.row(y) + 3 * x;
                    p[0] = static_cast<std::uint8_t>((x * 3 + y) / 8),
                    p[1] = static_cast<std::uint8_t>(y / 2 + shade(rng) / 16), p[2] = static_cast<std::uint8_t>(x / 6);
                }
            top += 288;
            continue;
        }
        int x = 360;
        while (x + 100 < W - 200) {
            const int glyphs = word_len(rng);
            for (int g = 0; g < glyphs; ++g, x += 10)
                for (int y = top + 4; y < top + 18; ++y)
                    for (int gx = x; gx < x + 8; ++gx)
                        if (ink(rng)) fill_rect(f, gx, y, 1, 1, 0x30, 0x30, 0x30);
            x += 10;
        }
    }
    return f;
}

BgrFrame noise_page(int rows, int lo, int hi, unsigned seed = 2) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    BgrFrame f(rows, W);
    for (auto& b : f.data) b = static_cast<std::uint8_t>(d(rng));
    return f;
}

void overlap_search(benchmark::State& state, const BgrFrame& prev, const BgrFrame& next) {
    lumicrop::Overlap o;
    for (auto _ : state) {
        o = lumicrop::find_overlap(prev, next);
        benchmark::DoNotOptimize(o);
    }
    state.counters["S"] = o.rows;
    state.counters["d"] = o.diff;
}

// The overlap search between a page's first frame and the frame SCROLL rows further down.
void scrolled_search(benchmark::State& state, const BgrFrame& page) {
    overlap_search(state, rows_of(page, 0, H), rows_of(page, SCROLL, H));
}

// A window showing the page from row `top`: the whole region, or with a fixed header, footer and sidebar
// around the page as a web application has them.
struct Window {
    int header = 0, footer = 0, sidebar = 0;
};
constexpr Window PLAIN{};
constexpr Window FRAMED{64, 40, 280};

BgrFrame window_frame(const BgrFrame& page, int top, const Window& w) {
    BgrFrame f(H, W);
    fill_rect(f, 0, 0, W, w.header, 0x5A, 0x3C, 0x20);  // a dark header bar with a lighter strip of tabs
    fill_rect(f, 40, w.header / 3, 600, w.header / 3, 0xC0, 0xA0, 0x80);
    fill_rect(f, 0, H - w.footer, W, w.footer, 0xE0, 0xE0, 0xE0);
    fill_rect(f, 0, w.header, w.sidebar, H - w.header - w.footer, 0xFA, 0xF6, 0xF2);  // a menu over a blank stretch
    for (int item = 0; item < 8 && w.sidebar > 0; ++item)
        fill_rect(f, 24, w.header + 20 + 36 * item, 180, 14, 0x40, 0x40, 0x40);
    for (int y = w.header; y < H - w.footer; ++y)
        std::copy_n(page.row(top + y - w.header), 3 * (W - w.sidebar), f.row(y) + 3 * w.sidebar);
    return f;
}

// A gathered image of five frame heights of the page, joined SCROLL rows at a time as a run joins them.
std::optional<lumicrop::GatheredImage> five_frames_gathered(const BgrFrame& page, const Window& w) {
    std::optional<lumicrop::GatheredImage> gathered;
    for (int top = 0; top <= 4 * H; top += SCROLL) {
        const BgrFrame frame = window_frame(page, top, w);
        lumicrop::apply_join(gathered, frame, lumicrop::plan_join(gathered, frame, H));
    }
    return gathered;
}

// One tick that joins: the gathered image holds five frame heights of the page, the new frame is SCROLL rows
// further down. The gathered image is made again, untimed, before each join.
void join_tick(benchmark::State& state, const Window& w) {
    const BgrFrame page = document_page(6 * H);
    const std::optional<lumicrop::GatheredImage> prepared = five_frames_gathered(page, w);
    const BgrFrame frame = window_frame(page, 4 * H / SCROLL * SCROLL + SCROLL, w);
    int add = 0;
    std::optional<lumicrop::GatheredImage> gathered;
    for (auto _ : state) {
        state.PauseTiming();
        gathered = prepared;  // the one before is freed here too, untimed
        state.ResumeTiming();
        const lumicrop::JoinPlan plan = lumicrop::plan_join(gathered, frame, H);
        lumicrop::apply_join(gathered, frame, plan);
        add = plan.add;
    }
    state.counters["add"] = add;
}
void BM_JoinTick(benchmark::State& state) { join_tick(state, PLAIN); }
BENCHMARK(BM_JoinTick)->Unit(benchmark::kMillisecond);
void BM_JoinTick_Framed(benchmark::State& state) { join_tick(state, FRAMED); }
BENCHMARK(BM_JoinTick_Framed)->Unit(benchmark::kMillisecond);

// A whole tick as the run makes it: grab the region (the top 1920 x 1000 of the screen), then the
// stillness test, the bands, the overlap search, the join and the preview (scaled to the panel's label).
// The screen does not scroll by itself, so what is stitched is the page SCROLL rows further down; the
// grab's cost and the stitching's are both real. The gathered image is made again, untimed, before each
// tick.
void tick(benchmark::State& state, const Window& w) {
    lumicrop::RegionGrabber grabber(0, 0);
    const lumicrop::Rect region{0, 0, W, H};
    BgrFrame grabbed;
    std::string error;
    if (!grabber.grab_region(region, grabbed, error)) {
        state.SkipWithError(("no grab: " + error).c_str());
        return;
    }
    const BgrFrame page = document_page(6 * H);
    const std::optional<lumicrop::GatheredImage> prepared = five_frames_gathered(page, w);
    const BgrFrame frame = window_frame(page, 4 * H / SCROLL * SCROLL + SCROLL, w);
    const QSize preview_box(70, 250);  // the panel's label less 10 pixels each way, about
    int add = 0;
    std::optional<lumicrop::GatheredImage> gathered;
    for (auto _ : state) {
        state.PauseTiming();
        gathered = prepared;  // the one before is freed here too, untimed
        state.ResumeTiming();
        if (!grabber.grab_region(region, grabbed, error)) {
            state.SkipWithError(("grab failed: " + error).c_str());
            return;
        }
        const lumicrop::JoinPlan plan = lumicrop::plan_join(gathered, frame, H);
        lumicrop::apply_join(gathered, frame, plan);
        benchmark::DoNotOptimize(lumicrop::preview_image(*gathered, preview_box));
        add = plan.add;
    }
    state.counters["add"] = add;
}
void BM_Tick(benchmark::State& state) { tick(state, PLAIN); }
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond);
void BM_Tick_Framed(benchmark::State& state) { tick(state, FRAMED); }
BENCHMARK(BM_Tick_Framed)->Unit(benchmark::kMillisecond);

// The grab alone.
void BM_Grab(benchmark::State& state) {
    lumicrop::RegionGrabber grabber(0, 0);
    BgrFrame grabbed;
    std::string error;
    for (auto _ : state) {
        if (!grabber.grab_region({0, 0, W, H}, grabbed, error)) {
            state.SkipWithError(("no grab: " + error).c_str());
            return;
        }
    }
}
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond);

// The preview of a gathered image twenty frames tall, gathered SCROLL rows at a time, with a sidebar
// drawn beside the whole height.
void BM_Preview(benchmark::State& state) {
    const BgrFrame page = document_page(21 * H);
    std::optional<lumicrop::GatheredImage> gathered;
    for (int top = 0; top <= 19 * H; top += SCROLL) {
        const BgrFrame frame = window_frame(page, top, FRAMED);
        lumicrop::apply_join(gathered, frame, lumicrop::plan_join(gathered, frame, H));
    }
    for (auto _ : state) benchmark::DoNotOptimize(lumicrop::preview_image(*gathered, QSize(70, 250)));
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

// A tick on a motionless screen: one full comparison, no search.
void BM_StillTick(benchmark::State& state) {
    const BgrFrame frame = document_page(H);
    const std::optional<lumicrop::GatheredImage> gathered(frame);
    for (auto _ : state) benchmark::DoNotOptimize(lumicrop::plan_join(gathered, frame, H));
}
BENCHMARK(BM_StillTick)->Unit(benchmark::kMillisecond);

void BM_FindOverlap_Document(benchmark::State& state) { scrolled_search(state, document_page(H + SCROLL)); }
BENCHMARK(BM_FindOverlap_Document)->Unit(benchmark::kMillisecond);

void BM_FindOverlap_Noise(benchmark::State& state) { scrolled_search(state, noise_page(H + SCROLL, 0, 255)); }
BENCHMARK(BM_FindOverlap_Noise)->Unit(benchmark::kMillisecond);

// A texture of two neighbouring greys scores every overlap about 0.5, within the tolerance of the exact
// match: the largest overlap qualifies at once.
void BM_FindOverlap_FaintTexture(benchmark::State& state) { scrolled_search(state, noise_page(H + SCROLL, 128, 129)); }
BENCHMARK(BM_FindOverlap_FaintTexture)->Unit(benchmark::kMillisecond);

// The hardest case: two unrelated faint textures. Every overlap scores about 0.5 and none exactly, so
// hardly a candidate can be left before its last rows: the search does nearly all the work of scoring
// every overlap in full.
void BM_FindOverlap_Unrelated(benchmark::State& state) {
    overlap_search(state, noise_page(H, 128, 129, 3), noise_page(H, 128, 129, 4));
}
BENCHMARK(BM_FindOverlap_Unrelated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
