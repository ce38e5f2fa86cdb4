#include "longshot/stitch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace lumicrop {
namespace {

constexpr int MIN_OVERLAP = 8;    // smallest overlap tried
constexpr int ROWS_LEFT_OUT = 8;  // rows of the shorter frame never taken into an overlap
constexpr int COLUMN_STEP = 7;    // the overlap score samples every 7th column, from column 0
constexpr double TOLERANCE = 0.8;
constexpr int MIN_JOIN = 8;  // fewest new rows worth a join

// Sampled rows are padded to whole blocks of bytes, so that the vectorised difference loop (packed
// sum-of-absolute-difference instructions) runs without a scalar remainder.
constexpr std::size_t BLOCK = 64;

// Sum of |a[i] - b[i]| over the first n bytes rounded down to whole blocks.
std::uint64_t blocks_sad(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    n &= ~(BLOCK - 1);
    std::uint32_t sum = 0;  // at most 255 * n: callers pass far fewer than 2^24 bytes at a time
    // Signed arithmetic: a byte subtraction would wrap, and a sample one lower would count as 255.
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(int{a[i]} - int{b[i]}));
    return sum;
}

std::uint64_t sad(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::uint64_t sum = blocks_sad(a, b, n);
    for (std::size_t i = n & ~(BLOCK - 1); i < n; ++i)
        sum += static_cast<std::uint64_t>(std::abs(int{a[i]} - int{b[i]}));
    return sum;
}

// The samples the overlap score reads (every 7th pixel of each row, three channels), packed into rows of
// whole blocks. The padding is zero in both frames and so adds nothing to a difference.
class SampledRows {
public:
    explicit SampledRows(BgrView v)
        : samples_(static_cast<std::size_t>((v.width + COLUMN_STEP - 1) / COLUMN_STEP) * 3),
          blocks_((samples_ + BLOCK - 1) / BLOCK),
          bytes_(blocks_ * BLOCK * v.height, 0) {
        for (int y = 0; y < v.height; ++y) {
            const std::uint8_t* src = v.row(y);
            std::uint8_t* dst = &bytes_[y * blocks_ * BLOCK];
            for (std::size_t s = 0; s < samples_; s += 3, src += 3 * COLUMN_STEP) {
                dst[s] = src[0];
                dst[s + 1] = src[1];
                dst[s + 2] = src[2];
            }
        }
    }

    std::size_t samples() const { return samples_; }
    const std::uint8_t* row(int y) const { return &bytes_[y * blocks_ * BLOCK]; }

    std::uint64_t row_sad(int y, const SampledRows& other, int other_y) const {
        return blocks_sad(row(y), other.row(other_y), blocks_ * BLOCK);
    }

private:
    std::size_t samples_;
    std::size_t blocks_;
    std::vector<std::uint8_t> bytes_;
};

// The answer is what scoring every candidate in full gives: d the smallest score, S the largest overlap
// scoring within the tolerance of it (0.8, at most d). Scoring adds one row pair at a time, and a partial
// score never exceeds the full one, so a candidate is left off as soon as its partial score shows that it
// cannot matter, and is resumed from there if a later question needs more of it:
//   1. the smallest score: a candidate scoring above the best complete score so far cannot be it;
//   2. the largest overlap within tolerance: candidates from the largest down, each until it either
//      completes within the tolerance (the answer) or exceeds it.
// With an exact match found early, step 1 leaves most candidates after a row or two, and step 2 stops at
// the first candidate that qualifies. Scores are compared as the same quotient (sum / count) the plain
// definition divides out, so partial and full scores order exactly as the definition's do.
class OverlapSearch {
public:
    OverlapSearch(BgrView prev, BgrView next, int max_s)
        : max_s_(max_s),
          old_(prev.last_rows(max_s)),
          new_(next.rows(0, max_s)),
          partial_(static_cast<std::size_t>(max_s) + 1) {}

    Overlap run() {
        score_likely();
        for (int s = max_s_; s >= MIN_OVERLAP; --s) score_for_minimum(s);
        const double limit = best_ + std::min(TOLERANCE, best_);
        for (int s = max_s_; s >= MIN_OVERLAP; --s)
            if (advance(s, limit)) return {s, best_};
        return NO_OVERLAP;  // not reached: the candidate scoring best_ qualifies
    }

private:
    struct Partial {
        std::uint64_t sum = 0;
        int rows = 0;  // row pairs summed so far
    };

    double score_of(int s, std::uint64_t sum) const {
        return static_cast<double>(sum) / (static_cast<double>(s) * static_cast<double>(old_.samples()));
    }

    // The largest sum whose score for candidate s is within `limit`: comparing sums with it is comparing
    // scores, without a division per row.
    std::uint64_t largest_sum_within(int s, double limit) const {
        if (limit >= 255.0) return std::numeric_limits<std::uint64_t>::max();  // no score exceeds 255
        auto sum = static_cast<std::uint64_t>(limit * static_cast<double>(s) * static_cast<double>(old_.samples()));
        while (sum > 0 && score_of(s, sum) > limit) --sum;  // the product is off by rounding at most
        while (score_of(s, sum + 1) <= limit) ++sum;
        return sum;
    }

    // Adds row pairs to candidate s while its score stays within `limit`. True when s is complete and its
    // score is within `limit`; false when its score exceeds `limit`.
    bool advance(int s, double limit) {
        Partial& p = partial_[s];
        const std::uint64_t most = largest_sum_within(s, limit);
        // Overlap s pairs old row (max_s - s + i) with new row i.
        while (p.sum <= most && p.rows < s) {
            p.sum += old_.row_sad(max_s_ - s + p.rows, new_, p.rows);
            ++p.rows;
        }
        return p.sum <= most;
    }

    void score_for_minimum(int s) {
        if (advance(s, best_)) best_ = score_of(s, partial_[s].sum);
    }

    // Likely overlaps go first, so that a low best score early lets the others be left after a few rows.
    // A distinctive row near the new frame's top (one unlike the row below it) is compared with every old
    // row it could pair with; its closest matches propose overlaps. Only the speed depends on how good
    // these guesses are.
    void score_likely() {
        const int windows[] = {MIN_OVERLAP, std::max(MIN_OVERLAP, max_s_ / 2)};
        for (int window : windows) {
            int anchor = 0;
            std::uint64_t anchor_contrast = 0;
            for (int q = 0; q < std::min(window, max_s_ - 1); ++q) {
                const std::uint64_t c = new_.row_sad(q, new_, q + 1);
                if (c > anchor_contrast) {
                    anchor = q;
                    anchor_contrast = c;
                }
            }
            // Overlap s puts new row `anchor` beside old row (max_s - s + anchor), for s > anchor.
            std::vector<std::pair<std::uint64_t, int>> matches;
            for (int s = std::max(MIN_OVERLAP, anchor + 1); s <= max_s_; ++s)
                matches.emplace_back(old_.row_sad(max_s_ - s + anchor, new_, anchor), s);
            const std::size_t keep = std::min<std::size_t>(3, matches.size());
            std::partial_sort(matches.begin(), matches.begin() + keep, matches.end());
            for (std::size_t k = 0; k < keep; ++k) score_for_minimum(matches[k].second);
        }
    }

    int max_s_;
    SampledRows old_;  // prev's last max_s rows
    SampledRows new_;  // next's first max_s rows
    std::vector<Partial> partial_;
    double best_ = std::numeric_limits<double>::infinity();  // the smallest complete score so far
};

}  // namespace

BgrView BgrView::last_rows(int count) const {
    const int n = std::clamp(count, 0, height);
    return rows(height - n, n);
}

bool frames_still(BgrView a, BgrView b) {
    if (a.height != b.height || a.width != b.width) return false;
    const std::size_t n = a.row_bytes() * static_cast<std::size_t>(a.height);
    if (n == 0) return false;
    // The mean is below 1.0 exactly when the sum is below the number of samples; a frame that moved is
    // usually known after the first stretch of rows.
    constexpr std::size_t STRETCH = 1024 * BLOCK;
    std::uint64_t sum = 0;
    std::size_t since_check = 0;
    for (int y = 0; y < a.height; ++y) {
        sum += sad(a.row(y), b.row(y), a.row_bytes());
        since_check += a.row_bytes();
        if (since_check >= STRETCH) {
            if (sum >= n) return false;
            since_check = 0;
        }
    }
    return sum < n;
}

Overlap find_overlap(BgrView prev, BgrView next) {
    if (prev.width != next.width || prev.width <= 0) return NO_OVERLAP;
    const int max_s = std::min(prev.height, next.height) - ROWS_LEFT_OUT;
    if (max_s < MIN_OVERLAP) return NO_OVERLAP;
    return OverlapSearch(prev, next, max_s).run();
}

namespace {

bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// How many of the first `limit` bytes of a and b are equal before the first that differs.
std::size_t equal_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t i = 0;
    while (i + BLOCK <= limit && same_bytes(a + i, b + i, BLOCK)) i += BLOCK;  // whole blocks at memcmp speed
    while (i < limit && a[i] == b[i]) ++i;
    return i;
}

// How many of the last `limit` bytes of a and b (n bytes each) are equal after the last that differs.
std::size_t equal_suffix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t limit) {
    std::size_t i = 0;
    while (i + BLOCK <= limit && same_bytes(a + n - i - BLOCK, b + n - i - BLOCK, BLOCK)) i += BLOCK;
    while (i < limit && a[n - 1 - i] == b[n - 1 - i]) ++i;
    return i;
}

// True when every row of `v` repeats the row above it: nothing in it could tell one scroll from another.
bool rows_alike(BgrView v) {
    for (int y = 1; y < v.height; ++y)
        if (!same_bytes(v.row(y), v.row(0), v.row_bytes())) return false;
    return true;
}

// True when `next` is `prev` moved up by fewer than `rows` rows (but moved): a scroll too small for the
// overlap search, which leaves out the last 8 rows.
bool moved_less_than(BgrView prev, BgrView next, int rows) {
    for (int by = 1; by < std::min(rows, prev.height); ++by) {
        bool same = true;
        for (int y = 0; y + by < prev.height && same; ++y)
            same = same_bytes(prev.row(y + by), next.row(y), prev.row_bytes());
        if (same) return true;
    }
    return false;
}

// The row of a sidebar (columns of `frame`, rows first .. end - 1) that a taller image repeats: the last of
// its longest stretch of identical rows, the lowest among equals; its last row when no two rows repeat.
int stretch_row(BgrView sidebar, int first, int end) {
    int best = end - 1, best_length = 1, length = 1;
    for (int y = first + 1; y < end; ++y) {
        length = same_bytes(sidebar.row(y), sidebar.row(y - 1), sidebar.row_bytes()) ? length + 1 : 1;
        if (length >= best_length && length > 1) {
            best = y;
            best_length = length;
        }
    }
    return best;
}

}  // namespace

StickyBands find_sticky_bands(BgrView prev, BgrView next) {
    if (prev.height != next.height || prev.width != next.width || prev.width <= 0) return {};
    const int h = prev.height;
    const std::size_t bytes = prev.row_bytes();
    StickyBands bands;
    while (bands.top < h && same_bytes(prev.row(bands.top), next.row(bands.top), bytes)) ++bands.top;
    while (bands.bottom < h - bands.top &&
           same_bytes(prev.row(h - 1 - bands.bottom), next.row(h - 1 - bands.bottom), bytes))
        ++bands.bottom;
    // Each row between the bands differs somewhere; the sidebars end at the leftmost and rightmost
    // difference of all of them. A row is read only as far as the narrowest sidebar so far.
    std::size_t left = bytes, right = bytes;
    for (int y = bands.top; y < h - bands.bottom; ++y) {
        left = equal_prefix(prev.row(y), next.row(y), left);
        right = equal_suffix(prev.row(y), next.row(y), bytes, right);
    }
    if (bands.top < h) {
        bands.left = static_cast<int>(left / 3);
        bands.right = static_cast<int>(right / 3);
    }
    return bands;
}

const std::uint8_t* RowStore::row(int y) const {
    const auto block = std::upper_bound(block_tops_.begin(), block_tops_.end(), y) - 1;
    return blocks_[block - block_tops_.begin()].row(y - *block);
}

void RowStore::append(BgrView rows) {
    if (blocks_.empty()) width_ = rows.width;
    if (rows.height <= 0) return;
    BgrFrame block;  // filled by copies only: zeroing it first would touch its memory twice
    block.height = rows.height;
    block.width = rows.width;
    block.data.reserve(rows.height * rows.row_bytes());
    for (int y = 0; y < rows.height; ++y)
        block.data.insert(block.data.end(), rows.row(y), rows.row(y) + rows.row_bytes());
    block_tops_.push_back(height_);
    blocks_.push_back(std::move(block));
    height_ += rows.height;
}

void RowStore::drop_last(int count) {
    count = std::clamp(count, 0, height_);
    height_ -= count;
    while (count > 0) {
        BgrFrame& last = blocks_.back();
        if (last.height <= count) {
            count -= last.height;
            blocks_.pop_back();
            block_tops_.pop_back();
        } else {
            last.height -= count;
            last.data.resize(last.height * last.row_bytes());
            count = 0;
        }
    }
}

bool operator==(const RowStore& store, const BgrFrame& frame) {
    if (store.height() != frame.height || store.width() != frame.width) return false;
    for (int y = 0; y < frame.height; ++y)
        if (!std::equal(frame.row(y), frame.row(y) + frame.row_bytes(), store.row(y))) return false;
    return true;
}

int GatheredImage::sidebar_row(int y, int at) const {
    const int extra = store_.height() - bottom_;  // rows the image has beyond one frame's
    return y <= at ? y : y <= at + extra ? at : y - extra;
}

const std::uint8_t* GatheredImage::row(int y, std::vector<std::uint8_t>& scratch) const {
    if (y >= store_.height()) return last_.row(bottom_ + y - store_.height());
    if (!bands_ || (bands_->left == 0 && bands_->right == 0) || y < bands_->top) return store_.row(y);
    const std::size_t bytes = last_.row_bytes();
    scratch.resize(bytes);
    std::copy_n(store_.row(y), bytes, scratch.data());
    const std::size_t left = 3 * static_cast<std::size_t>(bands_->left),
                      right = 3 * static_cast<std::size_t>(bands_->right);
    std::copy_n(last_.row(sidebar_row(y, stretch_left_)), left, scratch.data());
    std::copy_n(last_.row(sidebar_row(y, stretch_right_)) + bytes - right, right, scratch.data() + bytes - right);
    return scratch.data();
}

bool operator==(const GatheredImage& gathered, const BgrFrame& frame) {
    if (gathered.height() != frame.height || gathered.width() != frame.width) return false;
    std::vector<std::uint8_t> scratch;
    for (int y = 0; y < frame.height; ++y)
        if (!std::equal(frame.row(y), frame.row(y) + frame.row_bytes(), gathered.row(y, scratch))) return false;
    return true;
}

JoinPlan GatheredImage::plan(const BgrFrame& frame, int frame_height) const {
    const BgrView prev(last_), next(frame);
    const bool still = frames_still(prev, next);
    const auto search = [&](const StickyBands& b) {
        const auto between = [&b](BgrView f) {
            return f.rows(b.top, f.height - b.top - b.bottom).columns(b.left, f.width - b.left - b.right);
        };
        JoinPlan plan{JoinKind::rejected, find_overlap(between(prev), between(next)), 0, b, 0, false};
        plan.scrolled = between(prev).height - plan.overlap.rows;
        // The rows below what is gathered: prev's content under bottom_, then what came into view; a
        // footer that grew takes gathered rows back.
        const int content_end = prev.height - b.bottom;
        const int from_prev = std::max(0, content_end - bottom_);
        const int dropped = std::max(0, bottom_ - content_end);
        const int from_next = next.height - b.bottom - (content_end - plan.scrolled);
        plan.add = from_prev - dropped + from_next + b.bottom - (prev.height - bottom_);
        bool join = plan.overlap.diff <= SCROLL_DIFF_BAD && plan.overlap.rows > 0 && from_next >= 0 &&
                    plan.add >= MIN_JOIN && height() < frame_height * SCROLL_MAX_FACTOR;
        // A scroll too small to join, which the search cannot see, is what the frames show when it fits
        // them exactly: on a sparse page another overlap may come within SCROLL_DIFF_BAD.
        if (join && moved_less_than(between(prev), between(next), MIN_JOIN)) join = false;
        // Where the frames share only blank rows, any scroll would match; the smallest was taken.
        plan.guessed = join && rows_alike(between(next).rows(0, plan.overlap.rows));
        if (join) {
            plan.kind = JoinKind::joined;
        } else {
            plan.add = plan.scrolled = 0;
        }
        return plan;
    };
    const StickyBands bands = find_sticky_bands(prev, next);
    if (still) {
        // A picture that changed too little to count as moved is not searched whole: against itself it
        // would find a spurious overlap. Only where it changed: a line of a sparse page that scrolled is
        // little of the picture, yet all of what changed, and matches exactly there.
        const bool local = bands.top < prev.height && (bands.top > 0 || bands.bottom > 0);
        const JoinPlan plan = local ? search(bands) : JoinPlan{};
        if (plan.kind == JoinKind::joined && plan.overlap.diff == 0 && !plan.guessed) return plan;
        return {JoinKind::still, {}, 0, {}, 0, false};
    }
    JoinPlan plan = search(bands);
    if (plan.kind == JoinKind::rejected && (bands.top > 0 || bands.bottom > 0))
        plan = search({0, 0, bands.left, bands.right});
    return plan;
}

void GatheredImage::apply(const BgrFrame& frame, const JoinPlan& plan) {
    if (plan.kind != JoinKind::joined) return;
    const StickyBands& b = plan.bands;
    const int content_end = last_.height - b.bottom;
    if (bottom_ > content_end)
        store_.drop_last(bottom_ - content_end);
    else
        store_.append(BgrView(last_).rows(bottom_, content_end - bottom_));
    const int from = content_end - plan.scrolled;
    store_.append(BgrView(frame).rows(from, frame.height - b.bottom - from));
    bottom_ = frame.height - b.bottom;
    last_ = frame;
    if (!bands_) bands_ = b;
    bands_->top = std::min(bands_->top, b.top);
    bands_->bottom = b.bottom;
    bands_->left = std::min(bands_->left, b.left);
    bands_->right = std::min(bands_->right, b.right);
    const BgrView view(last_);
    stretch_left_ = stretch_row(view.columns(0, bands_->left), bands_->top, bottom_);
    stretch_right_ = stretch_row(view.columns(view.width - bands_->right, bands_->right), bands_->top, bottom_);
}

JoinPlan plan_join(const std::optional<GatheredImage>& gathered, const BgrFrame& frame, int frame_height) {
    if (!gathered) return {};
    return gathered->plan(frame, frame_height);
}

void apply_join(std::optional<GatheredImage>& gathered, const BgrFrame& frame, const JoinPlan& plan) {
    if (plan.kind == JoinKind::first)
        gathered.emplace(frame);
    else if (gathered)
        gathered->apply(frame, plan);
}

}  // namespace lumicrop
