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

// Consecutive rows of a frame, without a copy: what the comparisons read, so that the tail of a gathered
// image of thousands of rows is compared in place.
struct BgrView {
    const std::uint8_t* data = nullptr;
    int height = 0;
    int width = 0;

    BgrView() = default;
    BgrView(const std::uint8_t* data, int height, int width) : data(data), height(height), width(width) {}
    // Implicit: a frame passes wherever rows are read.
    BgrView(const BgrFrame& f) : data(f.data.data()), height(f.height), width(f.width) {}

    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * 3; }
    const std::uint8_t* row(int y) const { return data + y * row_bytes(); }
    // Rows first .. first + count - 1; the caller keeps them inside the frame.
    BgrView rows(int first, int count) const { return {row(first), count, width}; }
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
// 0 and all three channels. d is the smallest score; S is the largest overlap scoring within 0.8 of it, so
// that among near-equal matches the one adding the fewest rows wins. The answer is exactly that of
// scoring every candidate; the search only skips work that cannot change it.
Overlap find_overlap(BgrView prev, BgrView next);

// The image a long capture gathers: its first frame, then below it the new rows of every join. It grows
// by exactly the rows each join adds: rows that leave the last frame height go into a block of their own
// that never moves, so a join copies only its own rows and about a frame height, never what was gathered
// before, and the memory held follows the rows gathered. The last rows, as many as the first frame has,
// stay in one piece: they are what every tick compares with the next frame.
class GatheredImage {
public:
    explicit GatheredImage(const BgrFrame& first) : tail_(first), height_(first.height) {}

    int height() const { return height_; }
    int width() const { return tail_.width; }
    // Row y, 0 <= y < height().
    const std::uint8_t* row(int y) const;
    // The last rows, as many as the first frame had.
    BgrView tail() const { return tail_; }
    // Appends `rows`, as wide as the image, below it.
    void append(BgrView rows);

    friend bool operator==(const GatheredImage& gathered, const BgrFrame& frame);

private:
    std::vector<BgrFrame> blocks_;  // the rows above the tail, in order
    std::vector<int> block_tops_;   // the row at which each block starts
    BgrFrame tail_;
    int height_;
};

// What one newly grabbed frame does to the gathered image.
enum class JoinKind {
    first,     // nothing gathered yet: the frame becomes the gathered image
    still,     // the frame repeats the gathered image's last frame height: skipped
    rejected,  // no acceptable overlap, too few new rows, or the gathered image is full: dropped
    joined,    // the frame's rows from `overlap.rows` on go below the gathered image
};

struct JoinPlan {
    JoinKind kind = JoinKind::first;
    Overlap overlap;  // the gathered image's tail against the frame; rejected and joined only
    int add = 0;      // rows the gathered image grows by; joined only
};

// The joining rule for one frame. `frame_height` is H, the height of the rectangle every frame is grabbed
// from: the tail compared is the gathered image's last H rows, and a join needs the gathered image shorter
// than SCROLL_MAX_FACTOR * H. Since a frame of H rows adds at most H - 8, the gathered image never exceeds
// 21 * H - 9 rows.
JoinPlan plan_join(const std::optional<GatheredImage>& gathered, const BgrFrame& frame, int frame_height);

// Carries out a plan made by plan_join for the same gathered image and frame: a copy of the frame becomes
// the gathered image (first) or its new rows are appended (joined); otherwise nothing changes. The frame
// is left as it was, so that the caller can grab the next one into the same memory.
void apply_join(std::optional<GatheredImage>& gathered, const BgrFrame& frame, const JoinPlan& plan);

}  // namespace lumicrop
