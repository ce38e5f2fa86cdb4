#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "image/png_encoder.h"

namespace lumicrop {
namespace {

// A picture with something for every filter to get wrong:
// - noise, where every prediction differs, and Average's rounding and Paeth's ties come up often;
// - grey rows, the second below a copy of itself, where Up and Paeth tie at zero;
// - black rows, where None and Sub tie at zero.
std::uint32_t pixel_at(int x, int y) {
    switch (y % 8) {
    case 5:
    case 6: return 0x808080;
    case 7: return 0;
    default: {
        std::uint64_t z = (static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint32_t>(x)) + 0x9e3779b97f4a7c15;
        z = (z ^ z >> 30) * 0xbf58476d1ce4e5b9;
        z = (z ^ z >> 27) * 0x94d049bb133111eb;
        return static_cast<std::uint32_t>(z ^ z >> 31) & 0xffffff;
    }
    }
}

// Rows as the grabber hands them over: BGRX, in strips of uneven height, with padding between rows
// and a garbage fourth byte.
RowSource pattern_source(int width) {
    return [width](int first, int count, const StripSink& sink, std::string&) {
        const std::size_t stride = static_cast<std::size_t>(width) * 4 + 12;
        for (int y = first; y < first + count;) {
            int rows = std::min(first + count - y, 1 + (y % 5));
            std::vector<std::uint8_t> strip(stride * rows, 0xee);
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < width; ++x) {
                    std::uint32_t rgb = pixel_at(x, y + r);
                    std::uint8_t* p = &strip[r * stride + x * 4];
                    p[0] = rgb >> 16 & 0xff;  // blue
                    p[1] = rgb >> 8 & 0xff;
                    p[2] = rgb & 0xff;  // red
                    p[3] = 0x5a;
                }
            if (!sink(strip.data(), rows, stride)) return false;
            y += rows;
        }
        return true;
    };
}

// The pattern, with band 0 (the first rows) held back until every other band has been grabbed. The
// other bands' data is deflated first, so a writer that put chunks out in the order they were made,
// not in band order, always shows. Needs two threads or more.
class BandZeroLast {
public:
    BandZeroLast(int width, int other_bands) : pattern_(pattern_source(width)), others_(other_bands) {}

    RowSource source() {
        return [this](int first, int count, const StripSink& sink, std::string& error) {
            if (first == 0) {
                std::unique_lock lock(mutex_);
                if (!done_.wait_for(lock, std::chrono::seconds(30), [&] { return grabbed_ == others_; })) {
                    error = "the other bands were never grabbed";
                    return false;
                }
                return pattern_(first, count, sink, error);
            }
            bool ok = pattern_(first, count, sink, error);
            std::lock_guard lock(mutex_);
            ++grabbed_;
            done_.notify_all();
            return ok;
        };
    }

private:
    RowSource pattern_;
    const int others_;
    std::mutex mutex_;
    std::condition_variable done_;
    int grabbed_ = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The PNG specification's predictors, written out plainly.
int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

int predict(int type, int a, int b, int c) {
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: return paeth(a, b, c);
    default: return 0;
    }
}

// The filter the usual rule picks for a row: the smallest sum of the output bytes' magnitudes as signed
// bytes, the lowest type number on a tie. Without the row above only None and Sub are candidates.
int chosen_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes) {
    int best = 0;
    long best_sum = -1;
    for (int type = 0; type < (above ? 5 : 2); ++type) {
        long sum = 0;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0, c = above && i >= 3 ? above[i - 3] : 0;
            sum += std::abs(static_cast<int>(static_cast<std::int8_t>(row[i] - predict(type, a, b, c))));
        }
        if (best_sum < 0 || sum < best_sum) {
            best_sum = sum;
            best = type;
        }
    }
    return best;
}

// A strict reader for what the encoder writes: checks the signature, every CRC, the chunk order and the
// zlib stream (Adler-32 included), undoes any of the five filters and returns RGB rows and each row's
// filter type.
::testing::AssertionResult decode(const std::string& png, int& width, int& height, std::vector<std::uint8_t>& rgb,
                                  std::vector<int>& filters) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(png.data());
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return ::testing::AssertionFailure() << "signature";
    std::string idat, order;
    for (std::size_t at = 8; at < png.size();) {
        if (png.size() - at < 12) return ::testing::AssertionFailure() << "truncated chunk";
        std::uint32_t len = be32(p + at);
        std::string type = png.substr(at + 4, 4);
        if (png.size() - at - 12 < len) return ::testing::AssertionFailure() << "chunk longer than file";
        if (crc32(0, p + at + 4, len + 4) != be32(p + at + 8 + len))
            return ::testing::AssertionFailure() << "CRC of " << type;
        if (type == "IHDR") {
            width = static_cast<int>(be32(p + at + 8));
            height = static_cast<int>(be32(p + at + 12));
            if (std::string(png, at + 16, 5) != std::string("\x08\x02\x00\x00\x00", 5))
                return ::testing::AssertionFailure() << "not 8-bit RGB";
        }
        if (type == "IDAT") idat.append(png, at + 8, len);
        if (order.empty() || order.back() != type[1]) order += type[1];
        at += 12 + len;
    }
    if (order != "HDE") return ::testing::AssertionFailure() << "chunk order " << order;

    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> raw((row_bytes + 1) * height);
    uLongf raw_size = raw.size();
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        raw_size != raw.size())
        return ::testing::AssertionFailure() << "zlib stream";

    rgb.assign(row_bytes * height, 0);
    filters.assign(height, -1);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = &raw[y * (row_bytes + 1)];
        std::uint8_t* out = &rgb[y * row_bytes];
        const std::uint8_t* up = y > 0 ? out - row_bytes : nullptr;
        if (in[0] > 4) return ::testing::AssertionFailure() << "filter " << int(in[0]) << " on row " << y;
        filters[y] = in[0];
        for (std::size_t i = 0; i < row_bytes; ++i) {
            int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
            out[i] = static_cast<std::uint8_t>(in[1 + i] + predict(in[0], a, b, c));
        }
    }
    return ::testing::AssertionSuccess();
}

// Encodes the pattern with `options` and checks every pixel and, when the bands are given, every row's
// filter type. A band's first row (after band 0's) is filtered without the row above, which another grab
// made.
void expect_round_trip(int width, int height, const PngOptions& options, const RowSource& source) {
    std::string png, error;
    ByteSink out = [&](const void* d, std::size_t n, std::string&) {
        png.append(static_cast<const char*>(d), n);
        return true;
    };
    ASSERT_TRUE(encode_png(width, height, source, out, error, options)) << error;

    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<int> filters;
    ASSERT_TRUE(decode(png, w, h, rgb, filters));
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t want = pixel_at(x, y);
            const std::uint8_t* got = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            ASSERT_EQ(std::uint32_t{got[0]} | std::uint32_t{got[1]} << 8 | std::uint32_t{got[2]} << 16, want)
                << "pixel " << x << "," << y;
        }

    if (options.bands == 0) return;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 3;
    const int bands = std::min(options.bands, height);
    const std::vector<std::uint8_t> zeros(row_bytes);  // what the first row is filtered against
    for (int y = 0, band = 0; y < h; ++y) {
        bool band_start = y > 0 && y == static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
        if (band_start) ++band;
        const std::uint8_t* row = &rgb[y * row_bytes];
        const std::uint8_t* above = band_start ? nullptr : y > 0 ? row - row_bytes : nullptr;
        int want = 0;
        if (options.filter == PngFilter::Adaptive) {
            want = chosen_filter(row, y == 0 ? zeros.data() : above, row_bytes);
        } else {
            want = static_cast<int>(options.filter);
            if (band_start && want != 0) want = 1;  // only Sub and None do without the row above
        }
        ASSERT_EQ(filters[y], want) << "filter of row " << y << (band_start ? ", the first of its band" : "");
    }
}

std::string describe(const PngOptions& o) {
    static const char* const NAMES[] = {"None", "Sub", "Up", "Average", "Paeth", "Adaptive"};
    return std::string(NAMES[static_cast<int>(o.filter)]) + " threads " + std::to_string(o.threads) + " bands " +
           std::to_string(o.bands) + " level " + std::to_string(o.level);
}

// Every filter, on one thread and on several with band 0 held back; odd sizes, one row, one column; the
// defaults (threads and bands from the machine).
TEST(PngEncoder, DecodesToTheGrabbedPixels) {
    struct Case {
        int width, height;
        PngFilter filter;
        int threads, bands, level;
    };
    const Case cases[] = {
        {333, 77, PngFilter::None, 1, 1, 1},      {333, 77, PngFilter::Sub, 1, 1, 1},
        {333, 77, PngFilter::Up, 1, 1, 1},        {333, 77, PngFilter::Average, 1, 1, 1},
        {333, 77, PngFilter::Paeth, 1, 1, 1},     {333, 77, PngFilter::Adaptive, 1, 1, 1},
        {509, 301, PngFilter::None, 3, 4, 2},     {509, 301, PngFilter::Sub, 3, 4, 2},
        {509, 301, PngFilter::Up, 3, 4, 2},       {509, 301, PngFilter::Average, 3, 4, 2},
        {509, 301, PngFilter::Paeth, 3, 4, 2},    {509, 301, PngFilter::Adaptive, 3, 4, 2},
        {509, 301, PngFilter::Adaptive, 2, 7, 9}, {1921, 64, PngFilter::Adaptive, 2, 2, 6},
        {1, 1, PngFilter::Adaptive, 1, 1, 1},     {1, 37, PngFilter::Paeth, 2, 3, 6},
        {37, 1, PngFilter::Average, 1, 1, 1},     {64, 1081, PngFilter::Adaptive, 2, 5, 3},
        {640, 480, PngFilter::Adaptive, 0, 0, 2},
    };
    for (const auto& c : cases) {
        PngOptions options;
        options.filter = c.filter;
        options.threads = c.threads;
        options.bands = c.bands;
        options.level = c.level;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + describe(options));
        if (c.threads < 2) {
            expect_round_trip(c.width, c.height, options, pattern_source(c.width));
        } else {
            BandZeroLast held_back(c.width, std::min(c.bands, c.height) - 1);
            expect_round_trip(c.width, c.height, options, held_back.source());
        }
    }
}

TEST(PngEncoder, FailuresArePassedOn) {
    std::string error;
    ByteSink discard = [](const void*, std::size_t, std::string&) { return true; };
    RowSource failing = [](int, int, const StripSink&, std::string& err) {
        err = "grab failed";
        return false;
    };
    EXPECT_FALSE(encode_png(100, 100, failing, discard, error));
    EXPECT_EQ(error, "grab failed");

    RowSource short_source = [](int, int, const StripSink& sink, std::string&) {
        std::vector<std::uint8_t> row(400);
        return sink(row.data(), 1, row.size());  // one row where many were asked for
    };
    error.clear();
    EXPECT_FALSE(encode_png(100, 100, short_source, discard, error));
    EXPECT_FALSE(error.empty());

    ByteSink full_disk = [](const void*, std::size_t, std::string& err) {
        err = "disk full";
        return false;
    };
    error.clear();
    EXPECT_FALSE(encode_png(100, 100, pattern_source(100), full_disk, error));
    EXPECT_EQ(error, "disk full");

    EXPECT_FALSE(encode_png(0, 10, pattern_source(0), discard, error));
}

}  // namespace
}  // namespace lumicrop
