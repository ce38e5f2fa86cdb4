#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/png_encoder.h"

namespace lumicrop {
namespace {

// A picture whose every pixel differs from its neighbours, so a misplaced row or column shows.
std::uint32_t pixel_at(int x, int y) {
    return static_cast<std::uint32_t>((x * 7 + y * 13) & 0xff) |
           static_cast<std::uint32_t>(((x ^ y) * 31) & 0xff) << 8 |
           static_cast<std::uint32_t>((x / 3 + y * 5) & 0xff) << 16;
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

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A strict reader for what the encoder writes: checks the signature, every CRC, the chunk order and the
// zlib stream (Adler-32 included), undoes any of the five filters and returns RGB rows.
::testing::AssertionResult decode(const std::string& png, int& width, int& height, std::vector<std::uint8_t>& rgb) {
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
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = &raw[y * (row_bytes + 1)];
        std::uint8_t* out = &rgb[y * row_bytes];
        const std::uint8_t* up = y > 0 ? out - row_bytes : nullptr;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
            int pred = 0;
            switch (in[0]) {
            case 0: break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paeth(a, b, c); break;
            default: return ::testing::AssertionFailure() << "filter " << int(in[0]) << " on row " << y;
            }
            out[i] = static_cast<std::uint8_t>(in[1 + i] + pred);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PngEncoder, DecodesToTheGrabbedPixels) {
    struct Case {
        int width, height, bands, level;
    };
    const Case cases[] = {
        {1, 1, 1, 1},    {1, 37, 1, 6},   {37, 1, 1, 1},    {333, 77, 1, 1},
        {333, 77, 2, 2}, {333, 77, 3, 9}, {1921, 64, 2, 1}, {64, 1081, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bands " + std::to_string(c.bands));
        std::string png, error;
        ByteSink out = [&](const void* d, std::size_t n, std::string&) {
            png.append(static_cast<const char*>(d), n);
            return true;
        };
        PngOptions options;
        options.bands = c.bands;
        options.level = c.level;
        ASSERT_TRUE(encode_png(c.width, c.height, pattern_source(c.width), out, error, options)) << error;

        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(decode(png, w, h, rgb));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t want = pixel_at(x, y);
                const std::uint8_t* got = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                ASSERT_EQ(std::uint32_t{got[0]} | std::uint32_t{got[1]} << 8 | std::uint32_t{got[2]} << 16, want)
                    << "pixel " << x << "," << y;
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
