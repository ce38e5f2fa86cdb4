// Frame stitching for the long screenshot: matching a newly grabbed frame against the bottom of the image
// gathered so far and deciding what to join. Plain arithmetic on byte arrays; no toolkit, no platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumicrop {

// A picture as rows of 3-byte pixels (blue, green, red), top to bottom, each row right after the previous.
// A value: joining copies rows into the gathered frame, never shares them.
struct BgrFrame {
    int height = 0;
    int width = 0;
    std::vector<std::uint8_t> data;  // height * width * 3 bytes

    BgrFrame() = default;
    // A black frame of the given size.
    BgrFrame(int height, int width)
        : height(height), width(width), data(static_cast<std::size_t>(height) * width * 3, 0) {}

    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * 3; }
    std::uint8_t* row(int y) { return data.data() + y * row_bytes(); }
    const std::uint8_t* row(int y) const { return data.data() + y * row_bytes(); }

    friend bool operator==(const BgrFrame&, const BgrFrame&) = default;
};

// A rectangle of a frame's pixels, without a copy: what the comparisons read, so that the tail of a
// gathered image of thousands of rows, or the part of a frame between its fixed bands, is compared in place.
struct BgrView {
    const std::uint8_t* data = nullptr;
    int height = 0;
    int width = 0;
    std::size_t stride = 0;  // bytes from one row to the next

    BgrView() = default;
    BgrView(const std::uint8_t* data, int height, int width)
        : data(data), height(height), width(width), stride(static_cast<std::size_t>(width) * 3) {}
    BgrView(const std::uint8_t* data, int height, int width, std::size_t stride)
        : data(data), height(height), width(width), stride(stride) {}
    // Implicit: a frame passes wherever rows are read.
    BgrView(const BgrFrame& f) : BgrView(f.data.data(), f.height, f.width) {}

    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * 3; }
    const std::uint8_t* row(int y) const { return data + y * stride; }
    // Rows first .. first + count - 1; the caller keeps them inside the view.
    BgrView rows(int first, int count) const { return {row(first), count, width, stride}; }
    // Columns first .. first + count - 1 of every row; the caller keeps them inside the view.
    BgrView columns(int first, int count) const { return {data + 3 * first, height, count, stride}; }
    // The last `count` rows, or all of them when there are fewer.
    BgrView last_rows(int count) const;
};

inline constexpr double SCROLL_DIFF_BAD = 8.0;  // largest mean difference at which an overlap is joined
inline constexpr int SCROLL_MAX_FACTOR = 20;    // the gathered image stops growing at this many frame heights

// True when both frames have the same shape and the mean absolute difference over every sample is below
// 1.0: the content has not moved. Frames without a single sample are never still.
bool frames_still(BgrView a, BgrView b);

// How many rows the top of a new frame repeats of the bottom of the previous one, and how well.
struct Overlap {
    int rows = 0;     // S: the new frame's first S rows match the previous frame's last S rows
    double diff = 0;  // d: the smallest mean sample difference over all candidate overlaps
    friend bool operator==(const Overlap&, const Overlap&) = default;
};

// The answer when no overlap can be measured: frames too short, of different widths, or without columns.
inline constexpr Overlap NO_OVERLAP{0, 255.0};

// Every overlap S from 8 rows up to the shorter frame's height less 8 is scored by the mean absolute
// difference of prev's row (height - S + i) and next's row i, for i < S, over every 7th column from column
// 0 and all three channels. d is the smallest score; S is the largest overlap scoring within a tolerance
// of it, so that among near-equal matches the one adding the fewest rows wins. The tolerance is 0.8, and
// never more than d itself: near-equal matches come from the noise of an inexact match, and an exact
// match has none, so beside it only other exact matches count. (On a sparse page a wrong overlap differs
// by a line of text in hundreds of blank rows, which a fixed tolerance would let through.) The answer is
// exactly that of scoring every candidate; the search only skips work that cannot change it.
Overlap find_overlap(BgrView prev, BgrView next);

// Parts of the region that stay put while the content between them scrolls: rows at the top (a header)
// and at the bottom (a footer) that are the same in two frames, and columns at the left and right (a
// sidebar) that are the same in every row between them.
struct StickyBands {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    friend bool operator==(const StickyBands&, const StickyBands&) = default;
};

// The bands in which `prev` and `next` are identical, byte for byte. Frames of different shapes have
// none; identical frames are all top band. Rows of blank content count as well: only what is left
// between the bands is known to have moved.
StickyBands find_sticky_bands(BgrView prev, BgrView next);

// Rows of one width kept in pieces that never move: appended at the bottom, a piece at a time, so that a
// long image grows by exactly the rows added and the memory held follows the rows kept; and taken off the
// bottom again.
class RowStore {
public:
    explicit RowStore(BgrView first) { append(first); }

    int height() const { return height_; }
    int width() const { return width_; }
    // Row y, 0 <= y < height().
    const std::uint8_t* row(int y) const;
    // Appends `rows`, as wide as the store, below it.
    void append(BgrView rows);
    // Takes the last `count` rows off, 0 <= count <= height().
    void drop_last(int count);

    friend bool operator==(const RowStore& store, const BgrFrame& frame);

private:
    std::vector<BgrFrame> blocks_;
    std::vector<int> block_tops_;  // the row at which each block starts
    int height_ = 0;
    int width_ = 0;
};

// What one newly grabbed frame does to the gathered image.
enum class JoinKind {
    first,     // nothing gathered yet: the frame becomes the gathered image
    still,     // the frame repeats the last frame taken in, or nearly: skipped
    rejected,  // no acceptable overlap, too few new rows, or the gathered image is full: dropped
    joined,    // what scrolled into view goes below the gathered image
};

struct JoinPlan {
    JoinKind kind = JoinKind::first;
    Overlap overlap;       // the part between the bands of the last frame against the new one's; not for still
    int add = 0;           // rows the gathered image grows by; joined only
    StickyBands bands;     // left out of the search and the join; rejected and joined only
    int scrolled = 0;      // rows the content moved; joined only
    bool guessed = false;  // joined, but the overlap holds only identical (blank) rows: the scroll is a guess
};

// The image a long capture gathers from its frames. The rows run from the first frame's top to the
// bottom of the scrolling content as the last frame shows it, then the last frame's footer; a header is
// thus the first frame's, a footer the last frame's, each once. A sidebar (columns that stayed put in
// every join) is shown beside the whole height: its rows are the last frame's, and where the image is
// taller than a frame its longest stretch of identical rows (the blank below a menu, say) is drawn longer
// by as many rows; a sidebar without such a stretch continues with its last row. What the store keeps in
// the sidebar's columns is what scrolled there, so that columns found to move after all show the content.
class GatheredImage {
public:
    explicit GatheredImage(const BgrFrame& first) : store_(first), last_(first), bottom_(first.height) {}

    int height() const { return store_.height() + last_.height - bottom_; }
    int width() const { return last_.width; }
    // Row y, 0 <= y < height(): a row kept whole, or one put together in `scratch`.
    const std::uint8_t* row(int y, std::vector<std::uint8_t>& scratch) const;
    // The bands left out so far: the header and sidebars that stayed put in every join, the last join's
    // footer. None before the first join.
    StickyBands bands() const { return bands_.value_or(StickyBands{}); }
    // The last frame taken in: what the next frame is compared with.
    const BgrFrame& last_frame() const { return last_; }

    // The joining rule for `frame` against the last frame taken in; see plan_join.
    JoinPlan plan(const BgrFrame& frame, int frame_height) const;
    // Carries out a plan made by plan() for the same frame; only a join changes anything.
    void apply(const BgrFrame& frame, const JoinPlan& plan);

    friend bool operator==(const GatheredImage& gathered, const BgrFrame& frame);

private:
    // The sidebar row shown at row y, T <= y < store height, for a sidebar whose stretch repeats row `at`.
    int sidebar_row(int y, int at) const;

    RowStore store_;  // from the first frame's top to the content's bottom in last_, at row bottom_
    BgrFrame last_;
    int bottom_;  // last_'s rows from here down are its footer, shown below the store
    std::optional<StickyBands> bands_;
    int stretch_left_ = 0;  // the left sidebar's row that the image's extra height repeats
    int stretch_right_ = 0;
};

// The joining rule for one frame. `frame_height` is H, the height of the rectangle every frame is grabbed
// from. The bands in which the frame and the last frame taken in are the same are left out, and the
// overlap is searched between what lies between them; where that finds nothing acceptable, the search is
// tried once more on the whole height between the sidebars (a frame of sparse content can be all band but
// a line or two). A frame that differs from the last by a mean below 1.0 is still, unless what changed
// matches a scroll exactly (a line of a sparse page). The frame joins when the overlap's difference is at
// most SCROLL_DIFF_BAD, the content moved at least 8 rows, and the gathered image is shorter than
// SCROLL_MAX_FACTOR * H; it then grows by the rows scrolled, at most H - 8, so it never exceeds 21 * H - 9
// rows.
JoinPlan plan_join(const std::optional<GatheredImage>& gathered, const BgrFrame& frame, int frame_height);

// Carries out a plan made by plan_join for the same gathered image and frame: a copy of the frame becomes
// the gathered image (first) or what scrolled into view joins it (joined); otherwise nothing changes. The
// frame is left as it was, so that the caller can grab the next one into the same memory.
void apply_join(std::optional<GatheredImage>& gathered, const BgrFrame& frame, const JoinPlan& plan);

}  // namespace lumicrop
