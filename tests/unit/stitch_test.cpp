#include "longshot/stitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace lumicrop {

void PrintTo(const Overlap& o, std::ostream* os) { *os << "(" << o.rows << ", " << o.diff << ")"; }

namespace {

using Sample = std::function<int(int y, int x)>;

// A frame whose three channels at row y, column x all hold value(y, x).
BgrFrame make_frame(int height, int width, const Sample& value) {
    BgrFrame f(height, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) f.row(y)[3 * x + c] = static_cast<std::uint8_t>(value(y, x));
    return f;
}

BgrFrame rows_of(const BgrFrame& f, int first, int count) {
    BgrFrame out(count, f.width);
    std::copy_n(f.row(first), count * f.row_bytes(), out.data.begin());
    return out;
}

// Content that changes completely from one row to the next: the self-test's frame A at 200 x 60.
BgrFrame row_pattern(int height, int width) {
    return make_frame(height, width, [width](int y, int x) { return (y * width + x) % 251; });
}

BgrFrame grey_ramp(int height, int width) {
    return make_frame(height, width, [](int y, int) { return y; });
}

// `f` scrolled up by `by` rows, with rows of `fill` coming in at the bottom: the self-test's frame B.
BgrFrame scrolled(const BgrFrame& f, int by, int fill = 200) {
    BgrFrame out(f.height, f.width);
    std::fill(out.data.begin(), out.data.end(), static_cast<std::uint8_t>(fill));
    std::copy_n(f.row(by), (f.height - by) * f.row_bytes(), out.data.begin());
    return out;
}

BgrFrame noise(int height, int width, std::mt19937& rng, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    BgrFrame f(height, width);
    for (auto& b : f.data) b = static_cast<std::uint8_t>(d(rng));
    return f;
}

// Every sample changed by `delta(i)`, i the sample's index; the caller keeps results within a byte.
BgrFrame shifted(BgrFrame f, const std::function<int(std::size_t)>& delta) {
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(f.data[i] + delta(i));
    return f;
}

// The overlap rule written out plainly: every candidate overlap scored in full.
Overlap reference_overlap(const BgrFrame& prev, const BgrFrame& next) {
    const int max_s = std::min(prev.height, next.height) - 8;
    if (prev.width != next.width || prev.width == 0 || max_s < 8) return {0, 255.0};
    std::vector<double> score(max_s + 1);
    double dmin = std::numeric_limits<double>::infinity();
    for (int s = 8; s <= max_s; ++s) {
        long long sum = 0, count = 0;
        for (int i = 0; i < s; ++i) {
            for (int x = 0; x < prev.width; x += 7) {
                for (int c = 0; c < 3; ++c) {
                    sum += std::abs(prev.row(prev.height - s + i)[3 * x + c] - next.row(i)[3 * x + c]);
                    ++count;
                }
            }
        }
        score[s] = static_cast<double>(sum) / static_cast<double>(count);
        dmin = std::min(dmin, score[s]);
    }
    int best = 0;
    for (int s = 8; s <= max_s; ++s)
        if (score[s] <= dmin + std::min(0.8, dmin)) best = s;
    return {best, dmin};
}

TEST(FramesStill, MeanSampleDifferenceBelowOne) {
    const BgrFrame pattern = row_pattern(200, 60);
    const BgrFrame a = shifted(pattern, [](std::size_t) { return 1; });  // no sample 0 or 255
    struct Case {
        const char* name;
        BgrFrame a, b;
        bool still;
    };
    const Case cases[] = {
        {"a frame and its copy", pattern, pattern, true},
        {"the self-test's frames (60 rows scrolled)", pattern, scrolled(pattern, 60), false},
        // Wrapping byte arithmetic would count each -1 as 255.
        {"every other sample one lower", a, shifted(a, [](std::size_t i) { return i % 2 ? -1 : 0; }), true},
        {"all samples but one a step off", a, shifted(a, [&](std::size_t i) { return i + 1 < a.data.size() ? 1 : 0; }),
         true},
        {"every sample one higher: mean exactly 1", a, shifted(a, [](std::size_t) { return 1; }), false},
        {"every sample one lower: mean exactly 1", a, shifted(a, [](std::size_t) { return -1; }), false},
        {"one row fewer", a, rows_of(a, 0, 199), false},
        {"the same bytes as 60 rows of 200", a,
         [&] {
             BgrFrame t = a;
             std::swap(t.height, t.width);
             return t;
         }(),
         false},
        {"no samples at all", BgrFrame(0, 60), BgrFrame(0, 60), false},
    };
    for (const auto& c : cases) EXPECT_EQ(frames_still(c.a, c.b), c.still) << c.name;
}

TEST(FindOverlap, KnownFrames) {
    std::mt19937 rng(7);
    const BgrFrame pattern = row_pattern(200, 60);
    const BgrFrame tall_pattern = row_pattern(250, 60);  // the pattern repeats only after 251 rows
    const BgrFrame ramp = grey_ramp(200, 60);
    const BgrFrame page = noise(250, 60, rng, 1, 254);

    // A flat page (the columns the score does not sample hold junk) with one marked row: a sparse page.
    // Frames of 198 rows scrolled by 40 overlap exactly by 158 rows; every overlap from 111 rows up pairs
    // the marked row with flat rows twice. With a mark of 76 the largest overlap tried, 190, scores
    // 2 * 76 / 190 = 0.8, within 0.8 of the exact match, yet only an exact match stands beside an exact one.
    const auto marked_page = [&rng](int mark) {
        std::uniform_int_distribution<int> junk(0, 255);
        return make_frame(238, 15, [&, mark](int y, int x) { return x % 7 ? junk(rng) : y == 150 ? 100 + mark : 100; });
    };
    const BgrFrame weak = marked_page(76), strong = marked_page(77);

    struct Case {
        const char* name;
        BgrFrame prev, next;
        Overlap expected;
    };
    const Case cases[] = {
        {"self-test frames: 60 rows scrolled", pattern, scrolled(pattern, 60), {140, 0.0}},
        {"row pattern, 37 rows scrolled", pattern, scrolled(pattern, 37), {163, 0.0}},
        {"grey ramp, 37 rows scrolled", ramp, scrolled(ramp, 37), {163, 0.0}},
        {"8 rows scrolled: the largest overlap tried", pattern, scrolled(pattern, 8), {192, 0.0}},
        {"192 rows scrolled: the smallest overlap tried", pattern, scrolled(pattern, 192), {8, 0.0}},
        {"15-row frames", rows_of(pattern, 0, 15), scrolled(rows_of(pattern, 0, 15), 3), {0, 255.0}},
        {"16-row frames, 8 rows scrolled", rows_of(pattern, 0, 16), scrolled(rows_of(pattern, 0, 16), 8), {8, 0.0}},
        {"16-row frames try only 8 rows", rows_of(ramp, 0, 16), scrolled(rows_of(ramp, 0, 16), 3), {8, 5.0}},
        {"a new frame of 15 rows", pattern, rows_of(pattern, 100, 15), {0, 255.0}},
        {"a shorter new frame", pattern, rows_of(tall_pattern, 150, 100), {50, 0.0}},
        {"a shorter previous frame", rows_of(tall_pattern, 100, 100), rows_of(tall_pattern, 150, 100), {50, 0.0}},
        {"frames of different widths", pattern, row_pattern(200, 59), {0, 255.0}},
        {"frames without columns", BgrFrame(200, 0), BgrFrame(200, 0), {0, 255.0}},
        {"noise one step off, up and down alike",
         rows_of(page, 0, 200),
         shifted(rows_of(page, 50, 200), [](std::size_t i) { return i % 2 ? -1 : 1; }),
         {150, 1.0}},
        {"a faint mark: the exact overlap wins over one scoring 0.8",
         rows_of(weak, 0, 198),
         rows_of(weak, 40, 198),
         {158, 0.0}},
        {"a mark beyond the tolerance", rows_of(strong, 0, 198), rows_of(strong, 40, 198), {158, 0.0}},
        // Every sample one off: near-equal is within 0.8 again, and the mark (1.79 at 190 rows) cannot
        // tell; only exact grabs of sparse pages join exactly.
        {"a faint mark on a grab one step off",
         rows_of(weak, 0, 198),
         shifted(rows_of(weak, 40, 198), [](std::size_t) { return 1; }),
         {190, 1.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_overlap(c.prev, c.next), c.expected) << c.name;
        EXPECT_EQ(reference_overlap(c.prev, c.next), c.expected) << c.name << " (reference)";
    }
}

// Pages of the kinds of content a scrolled window shows, and some that make matching hard.
BgrFrame make_page(int kind, int height, int width, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind) {
    case 0:  // noise
        return noise(height, width, rng);
    case 1: {  // text: lines of dark runs on white, with blank rows between
        BgrFrame f = make_frame(height, width, [](int, int) { return 255; });
        std::uniform_int_distribution<int> col(0, std::max(0, width - 1)), run(1, 12), ink(0, 90);
        for (int y = 0; y < height; ++y) {
            if (y % 12 >= 9) continue;
            for (int k = 0; k < width / 8 + 1; ++k) {
                const int x0 = col(rng), v = ink(rng);
                for (int x = x0; x < std::min(width, x0 + run(rng)); ++x)
                    for (int c = 0; c < 3; ++c) f.row(y)[3 * x + c] = static_cast<std::uint8_t>(v + c);
            }
        }
        return f;
    }
    case 2: {  // content repeating every few rows
        const int period = std::uniform_int_distribution<int>(2, 9)(rng);
        return make_frame(height, width, [period](int y, int x) { return (y % period) * 23 + x; });
    }
    case 3:  // a faint texture: every overlap scores nearly alike
        return noise(height, width, rng, 126, 130);
    case 4: return grey_ramp(height, width);
    default: return row_pattern(height, width);
    }
}

TEST(FindOverlap, AgreesWithScoringEveryCandidate) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> kinds(0, 5), width(1, 200), height(8, 110), coin(0, 2), step(1, 3);
    for (int round = 0; round < 600; ++round) {
        const int kind = kinds(rng), w = width(rng), hp = height(rng), hn = height(rng);
        const int scroll = std::uniform_int_distribution<int>(0, std::max(hp, hn))(rng);
        const BgrFrame page = make_page(kind, scroll + std::max(hp, hn), w, rng);
        const BgrFrame prev = rows_of(page, 0, hp);
        BgrFrame next = rows_of(page, scroll, hn);
        const bool disturbed = coin(rng) == 0;  // a grab that is not an exact copy: every match is inexact
        if (disturbed) {
            const int amount = step(rng);
            next = shifted(next, [&](std::size_t i) {
                const int d = (i * 2654435761u) % 3 == 0 ? amount : 0;
                return next.data[i] + d > 255 ? -d : d;
            });
        }
        ASSERT_EQ(find_overlap(prev, next), reference_overlap(prev, next))
            << "round " << round << ": kind " << kind << ", " << w << " columns, " << hp << " and " << hn << " rows, "
            << scroll << " scrolled" << (disturbed ? ", disturbed" : "");
    }
}

TEST(Join, OneFrameAtATime) {
    constexpr int H = 200;
    std::mt19937 rng(3);
    const BgrFrame pattern = row_pattern(H, 60);
    const BgrFrame page = noise(21 * H, 30, rng, 0, 247);
    const auto page_top = [&](int rows) { return std::optional<GatheredImage>(rows_of(page, 0, rows)); };
    const std::optional<GatheredImage> gathered_pattern(pattern);
    const auto frame_at = [&](int top) { return rows_of(page, top, H); };
    const auto plus = [](int v) { return [v](std::size_t) { return v; }; };

    struct Case {
        const char* name;
        std::optional<GatheredImage> gathered;
        BgrFrame frame;
        JoinKind kind;
        int add;
    };
    const Case cases[] = {
        {"the first frame", std::nullopt, pattern, JoinKind::first, 0},
        {"a still frame", gathered_pattern, pattern, JoinKind::still, 0},
        {"self-test frames", gathered_pattern, scrolled(pattern, 60), JoinKind::joined, 60},
        {"row pattern, 37 rows scrolled", gathered_pattern, scrolled(pattern, 37), JoinKind::joined, 37},
        {"a match 8.0 off", page_top(H), shifted(frame_at(50), plus(8)), JoinKind::joined, 50},
        {"a match 9.0 off", page_top(H), shifted(frame_at(50), plus(9)), JoinKind::rejected, 0},
        {"unrelated content", page_top(H), noise(H, 30, rng), JoinKind::rejected, 0},
        {"a frame of another width", gathered_pattern, row_pattern(H, 61), JoinKind::rejected, 0},
        {"a frame of another height", gathered_pattern, rows_of(scrolled(pattern, 60), 0, 190), JoinKind::joined, 50},
        {"gathered 20 H - 1 rows", page_top(20 * H - 1), frame_at(20 * H - 1 - H + 192), JoinKind::joined, 192},
        {"gathered 20 H rows", page_top(20 * H), frame_at(20 * H - H + 8), JoinKind::rejected, 0},
    };
    for (const auto& c : cases) {
        const JoinPlan plan = plan_join(c.gathered, c.frame, H);
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        EXPECT_EQ(plan.add, c.add) << c.name;
        std::optional<GatheredImage> gathered = c.gathered;
        apply_join(gathered, c.frame, plan);
        ASSERT_TRUE(gathered) << c.name;
        const int before = c.gathered ? c.gathered->height() : 0;
        EXPECT_EQ(gathered->height(), c.kind == JoinKind::first ? c.frame.height : before + c.add) << c.name;
        EXPECT_LE(gathered->height(), 21 * H - 9) << c.name;
    }
}

// A whole run over a page: frames scrolled by any amount, still or not, are joined so that the gathered
// image is always the top of the page, until it reaches 20 frame heights and stops.
TEST(Join, RunRebuildsThePageAndStops) {
    constexpr int H = 120, W = 45;
    std::mt19937 rng(11);
    const BgrFrame page = noise(23 * H, W, rng);
    std::uniform_int_distribution<int> scroll(0, H - 8);
    std::optional<GatheredImage> gathered;
    int top = 0, joins = 0, refusals = 0;
    for (int tick = 0; tick < 400 && top + H <= page.height; ++tick) {
        const int before = gathered ? gathered->height() : 0;
        const BgrFrame frame = rows_of(page, top, H);
        const JoinPlan plan = plan_join(gathered, frame, H);
        apply_join(gathered, frame, plan);

        const int moved = top - (before - H);  // rows the frame lies below the tail
        const JoinKind expected = tick == 0          ? JoinKind::first
                                  : moved == 0       ? JoinKind::still
                                  : moved < 8        ? JoinKind::rejected  // the overlap exceeds H - 8 rows
                                  : before >= 20 * H ? JoinKind::rejected
                                                     : JoinKind::joined;
        ASSERT_EQ(plan.kind, expected) << "tick " << tick << ", " << moved << " rows moved, " << before << " rows";
        ASSERT_TRUE(*gathered == rows_of(page, 0, gathered->height())) << "tick " << tick;
        if (plan.kind == JoinKind::joined) {
            ++joins;
            ASSERT_EQ(plan.add, moved) << "tick " << tick;
        }
        if (before >= 20 * H) ++refusals;
        // The next frame: scrolled from the tail by any amount a join can take, sometimes not at all.
        top = gathered->height() - H + (tick % 5 == 0 ? 0 : scroll(rng));
    }
    EXPECT_GE(joins, 20);
    EXPECT_GE(refusals, 5);
    EXPECT_GE(gathered->height(), 20 * H);
    EXPECT_LE(gathered->height(), 21 * H - 9);
}

// The store grows by pieces of any size and gives rows back from its bottom, across pieces too, and
// always holds the page's top rows.
TEST(RowStore, GrowsAndShrinksByPiecesOfAnySize) {
    constexpr int H = 50, W = 9;
    std::mt19937 rng(5);
    const BgrFrame page = noise(40 * H, W, rng);
    RowStore store(rows_of(page, 0, H));
    for (int piece : {1, 8, H - 8, H, H + 1, 3 * H, 20, 2, -1, -30, 7, -H - 20, -2, 5}) {
        const int height = store.height() + piece;
        if (piece > 0)
            store.append(BgrView(page).rows(store.height(), piece));
        else
            store.drop_last(-piece);
        ASSERT_TRUE(store == rows_of(page, 0, height)) << "after a piece of " << piece << " rows";
    }
}

// A region over a page in a window with fixed parts: the header's rows, the footer's and the sidebars'
// columns come from `fixed`, the rest shows the page from row `top` down.
struct Layout {
    int header = 0, footer = 0, left = 0, right = 0;
};

BgrFrame screen(const BgrFrame& fixed, const Layout& l, const BgrFrame& page, int top) {
    BgrFrame f = fixed;
    const std::size_t body = static_cast<std::size_t>(f.width - l.left - l.right) * 3;
    for (int y = l.header; y < f.height - l.footer; ++y)
        std::copy_n(page.row(top + y - l.header), body, f.row(y) + 3 * l.left);
    return f;
}

// What a long capture of that window scrolled from the page's top to row `scrolled` shows: the header,
// the page's rows, the footer, each once; each sidebar beside the whole height, its blank stretch (the
// rows from `blank_from` to `blank_to` of the region, when it has one) grown by the rows scrolled, or else
// its last row repeated.
BgrFrame expected_long(const BgrFrame& fixed, const Layout& l, const BgrFrame& page, int scrolled, int blank_from,
                       int blank_to) {
    const int h = fixed.height, w = fixed.width;
    BgrFrame e(h + scrolled, w);
    const auto copy_row = [&](int to, const std::uint8_t* from, int x, int columns) {
        std::copy_n(from + 3 * x, 3 * columns, e.row(to) + 3 * x);
    };
    for (int y = 0; y < e.height; ++y) {
        if (y < l.header || y >= e.height - l.footer) {
            copy_row(y, fixed.row(y < l.header ? y : y - scrolled), 0, w);
            continue;
        }
        std::copy_n(page.row(y - l.header), 3 * (w - l.left - l.right), e.row(y) + 3 * l.left);
        int side = y;  // the region's row the sidebars show here
        if (blank_to > blank_from)
            side = y < blank_to ? y : y < blank_to + scrolled ? blank_to - 1 : y - scrolled;
        else
            side = std::min(y, h - l.footer - 1);
        copy_row(y, fixed.row(side), 0, l.left);
        copy_row(y, fixed.row(side), w - l.right, l.right);
    }
    return e;
}

// A page with one line of text (a few rows of ink on white) every `spacing` rows.
BgrFrame sparse_page(int height, int width, int spacing, double ink_share, std::mt19937& rng) {
    BgrFrame f = make_frame(height, width, [](int, int) { return 255; });
    std::bernoulli_distribution ink(ink_share);
    for (int top = spacing / 2; top + 10 < height; top += spacing)
        for (int y = top; y < top + 10; ++y)
            for (int x = 0; x < width; ++x)
                if (ink(rng)) std::fill_n(f.row(y) + 3 * x, 3, std::uint8_t{40});
    return f;
}

// Frames of windows with a header, a footer and sidebars over dense and sparse pages, scrolled by any
// amount, join into exactly the page between the fixed parts, each fixed part once. Sidebars have either a
// menu over a blank stretch with an item at their foot, or no two rows alike.
TEST(Join, FixedPartsAppearOnceAndTheContentJoinsExactly) {
    std::mt19937 rng(17);
    struct Case {
        const char* name;
        Layout layout;
        double sparse;       // the page: one line every 600 rows with this share of ink; 0: noise
        bool blank_sidebar;  // the sidebars: a menu, blank, an item at the foot; else noise
    };
    const Case cases[] = {
        {"no fixed parts", {}, 0, true},
        {"a 48-row header", {48, 0, 0, 0}, 0, true},
        {"a footer", {0, 40, 0, 0}, 0, true},
        {"a left sidebar", {0, 0, 70, 0}, 0, true},
        {"a right sidebar of noise", {0, 0, 0, 33}, 0, false},
        {"header, footer and sidebars", {48, 40, 70, 20}, 0, true},
        {"header, footer and a sidebar of noise", {48, 40, 70, 0}, 0, false},
        {"a sparse page", {}, 0.3, true},
        // So little ink that a scroll changes the frames by a mean below 1.0, which alone would be still.
        {"a sparse page of faint lines", {}, 0.1, true},
        {"a sparse page under a header, footer and sidebar", {48, 40, 70, 0}, 0.3, true},
    };
    constexpr int H = 760, W = 200;
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        BgrFrame fixed = c.blank_sidebar ? make_frame(H, W, [](int, int) { return 230; }) : noise(H, W, rng);
        const BgrFrame parts = noise(H, W, rng);
        for (int y = 0; y < H; ++y) {  // the header and footer, and the sidebars' menu and foot item
            const bool whole = y < l.header || y >= H - l.footer;
            const bool item = y < l.header + 60 || y >= H - l.footer - 25;
            const int columns = whole ? W : item ? l.left : 0;
            std::copy_n(parts.row(y), 3 * columns, fixed.row(y));
            if (!whole && item)
                std::copy_n(parts.row(y) + 3 * (W - l.right), 3 * l.right, fixed.row(y) + 3 * (W - l.right));
        }
        const int blank_from = c.blank_sidebar ? l.header + 60 : 0, blank_to = c.blank_sidebar ? H - l.footer - 25 : 0;
        const int width = W - l.left - l.right;
        const BgrFrame page = c.sparse > 0 ? sparse_page(6 * H, width, 600, c.sparse, rng) : noise(6 * H, width, rng);

        std::optional<GatheredImage> gathered;
        int top = 0, joined_top = 0, guesses = 0;
        // Single steps, pauses, steps too small to join, large scrolls and, on a dense page, the largest a
        // join can take between the fixed parts. On the sparse page the frames always share a line.
        const std::vector<int> steps = c.sparse > 0 ? std::vector<int>{0, 37, 37, 0, 1, 50, 8, 60, 37, 0, 3, 45, 62}
                                                    : std::vector<int>{0, 37, 37, 0, 1, 120, 8, 300, 37, 0, 3, 555, 64};
        for (int step : steps) {
            top += step;
            const BgrFrame frame = screen(fixed, l, page, top);
            const JoinPlan plan = plan_join(gathered, frame, H);
            const int moved = top - joined_top;
            // Under 8 rows a frame never joins; a faint move (a line of a sparse page) may be still.
            const JoinKind expected = !gathered    ? JoinKind::first
                                      : moved == 0 ? JoinKind::still
                                      : moved < 8  ? JoinKind::rejected
                                                   : JoinKind::joined;
            const bool faint = expected == JoinKind::rejected && plan.kind == JoinKind::still;
            ASSERT_TRUE(plan.kind == expected || faint)
                << c.name << ", " << moved << " rows moved; S=" << plan.overlap.rows << " d=" << plan.overlap.diff
                << " add=" << plan.add;
            apply_join(gathered, frame, plan);
            if (plan.kind == JoinKind::joined) {
                ASSERT_EQ(plan.add, moved) << c.name;
                joined_top = top;
            }
            guesses += plan.guessed;
        }
        EXPECT_EQ(guesses, 0) << c.name;
        const BgrFrame want = expected_long(fixed, l, page, joined_top, blank_from, blank_to);
        ASSERT_EQ(gathered->height(), want.height) << c.name;
        EXPECT_TRUE(*gathered == want) << c.name;
        if (c.sparse == 0) {
            EXPECT_EQ(gathered->bands(), (StickyBands{l.header, l.footer, l.left, l.right})) << c.name;
        }
    }
}

// The bands of two frames and the part between them that the search reads.
TEST(FindStickyBands, RowsAndColumnsThatStayPut) {
    std::mt19937 rng(23);
    const BgrFrame a = noise(100, 50, rng);
    const auto changed = [&a](int y0, int y1, int x0, int x1) {
        BgrFrame b = a;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) b.row(y)[3 * x + 1] ^= 1;
        return b;
    };
    struct Case {
        const char* name;
        BgrFrame b;
        StickyBands expected;
    };
    const Case cases[] = {
        {"everything changed", changed(0, 100, 0, 50), {0, 0, 0, 0}},
        {"a box changed", changed(10, 90, 5, 40), {10, 10, 5, 10}},
        {"one pixel changed", changed(30, 31, 20, 21), {30, 69, 20, 29}},
        {"the last column changed", changed(0, 100, 49, 50), {0, 0, 49, 0}},
        {"the same frame", a, {100, 0, 0, 0}},
        {"a frame of another height", rows_of(a, 0, 99), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_sticky_bands(a, c.b), c.expected) << c.name;
}

// What the content cannot tell is said: frames whose common rows are all blank match at any scroll, and
// the join that takes the smallest is marked a guess. Content that did not move under a fixed header whose
// clock changed joins nothing.
TEST(Join, GuessesAreMarkedAndStillContentAddsNothing) {
    std::mt19937 rng(29);
    constexpr int H = 300, W = 60;
    // A blank band of 1000 rows, taller than the frame, between two blocks of text.
    BgrFrame page = make_frame(2000, W, [](int, int) { return 255; });
    const BgrFrame text = noise(2000, W, rng);
    for (int from : {0, 1300}) std::copy_n(text.row(from), 300 * page.row_bytes(), page.row(from));
    std::optional<GatheredImage> gathered;
    int guesses = 0, joined_to = 0;
    for (int top = 0; top + H <= page.height; top += 100) {
        const BgrFrame frame = rows_of(page, top, H);
        const JoinPlan plan = plan_join(gathered, frame, H);
        apply_join(gathered, frame, plan);
        guesses += plan.guessed;
        if (plan.kind == JoinKind::joined && !plan.guessed) joined_to = top;
        if (top <= 200) {
            ASSERT_EQ(plan.kind, top == 0 ? JoinKind::first : JoinKind::joined) << top;
        }
    }
    EXPECT_GT(guesses, 0);
    EXPECT_TRUE(rows_of(page, 0, 500) == [&] {
        std::vector<std::uint8_t> scratch;
        BgrFrame top_rows(500, W);
        for (int y = 0; y < 500; ++y) std::copy_n(gathered->row(y, scratch), top_rows.row_bytes(), top_rows.row(y));
        return top_rows;
    }()) << "the rows before the blank band";
    EXPECT_GT(joined_to, 0);

    // A header with a clock over content that did not move.
    const Layout l{48, 0, 0, 0};
    const BgrFrame fixed = noise(H, W, rng), content = noise(3 * H, W, rng);
    const std::optional<GatheredImage> first(screen(fixed, l, content, 0));
    BgrFrame ticked = screen(fixed, l, content, 0);
    for (int y = 20; y < 32; ++y) std::fill_n(ticked.row(y) + 30, 30, std::uint8_t{0});
    EXPECT_NE(plan_join(first, ticked, H).kind, JoinKind::joined);
}

}  // namespace
}  // namespace lumicrop
