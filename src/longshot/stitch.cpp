#include "longshot/stitch.h"

#include <algorithm>
#include <cstdlib>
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
// scoring within the tolerance of it. Scoring adds one row pair at a time, and a partial score never
// exceeds the full one, so a candidate is left off as soon as its partial score shows that it cannot
// matter, and is resumed from there if a later question needs more of it:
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
        const double limit = best_ + TOLERANCE;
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
    // usually known after the first stretch.
    constexpr std::size_t STRETCH = 1024 * BLOCK;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; i += STRETCH) {
        sum += sad(a.data + i, b.data + i, std::min(STRETCH, n - i));
        if (sum >= n) return false;
    }
    return true;
}

Overlap find_overlap(BgrView prev, BgrView next) {
    if (prev.width != next.width || prev.width <= 0) return NO_OVERLAP;
    const int max_s = std::min(prev.height, next.height) - ROWS_LEFT_OUT;
    if (max_s < MIN_OVERLAP) return NO_OVERLAP;
    return OverlapSearch(prev, next, max_s).run();
}

const std::uint8_t* GatheredImage::row(int y) const {
    const int tail_top = height_ - tail_.height;
    if (y >= tail_top) return tail_.row(y - tail_top);
    const auto block = std::upper_bound(block_tops_.begin(), block_tops_.end(), y) - 1;
    return blocks_[block - block_tops_.begin()].row(y - *block);
}

void GatheredImage::append(BgrView rows) {
    const int kept = tail_.height;
    const int from_tail = std::min(rows.height, kept);  // tail rows that leave it
    const int passing = rows.height - from_tail;        // new rows that go straight above the new tail
    const std::size_t row_bytes = tail_.row_bytes();
    BgrFrame block;  // filled by copies only: zeroing it first would touch its memory twice
    block.height = rows.height;
    block.width = tail_.width;
    block.data.reserve(rows.height * row_bytes);
    block.data.insert(block.data.end(), tail_.row(0), tail_.row(0) + from_tail * row_bytes);
    block.data.insert(block.data.end(), rows.row(0), rows.row(0) + passing * row_bytes);
    std::copy(tail_.row(from_tail), tail_.row(0) + kept * row_bytes, tail_.row(0));
    std::copy_n(rows.row(passing), from_tail * row_bytes, tail_.row(kept - from_tail));
    block_tops_.push_back(height_ - kept);
    blocks_.push_back(std::move(block));
    height_ += rows.height;
}

bool operator==(const GatheredImage& gathered, const BgrFrame& frame) {
    if (gathered.height() != frame.height || gathered.width() != frame.width) return false;
    for (int y = 0; y < frame.height; ++y)
        if (!std::equal(frame.row(y), frame.row(y) + frame.row_bytes(), gathered.row(y))) return false;
    return true;
}

JoinPlan plan_join(const std::optional<GatheredImage>& gathered, const BgrFrame& frame, int frame_height) {
    if (!gathered) return {JoinKind::first, {}, 0};
    const BgrView tail = gathered->tail().last_rows(frame_height);
    // A still picture is not searched: against itself it would find a spurious overlap.
    if (frames_still(tail, frame)) return {JoinKind::still, {}, 0};
    const Overlap overlap = find_overlap(tail, frame);
    const int add = frame.height - overlap.rows;
    const bool join =
        overlap.diff <= SCROLL_DIFF_BAD && add >= MIN_JOIN && gathered->height() < frame_height * SCROLL_MAX_FACTOR;
    return {join ? JoinKind::joined : JoinKind::rejected, overlap, join ? add : 0};
}

void apply_join(std::optional<GatheredImage>& gathered, const BgrFrame& frame, const JoinPlan& plan) {
    if (plan.kind == JoinKind::first)
        gathered.emplace(frame);
    else if (plan.kind == JoinKind::joined && gathered)
        gathered->append(BgrView(frame).rows(plan.overlap.rows, plan.add));
}

}  // namespace lumicrop
