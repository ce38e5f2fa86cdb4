// A streaming PNG encoder for grabbed pixels: 8-bit RGB, no alpha. The picture is cut into horizontal
// bands that threads filter and deflate strip by strip; the bands' deflate streams are joined into one zlib
// stream, written out in order as it is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/pixels.h"

namespace lumicrop {

// Hands rows [first_row, first_row + row_count) of the picture to `sink` in order, as 32-bit
// blue-green-red-x pixels. Called from several threads at once, each with its own band.
using RowSource = std::function<bool(int first_row, int row_count, const StripSink& sink, std::string& error)>;

// Receives the encoded file's bytes in order, from one of the encoder's threads at a time.
using ByteSink = std::function<bool(const void* data, std::size_t size, std::string& error)>;

// The PNG row filters; Adaptive picks, row by row, the one whose output has the smallest sum of
// absolute values (signed bytes).
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// zlib's match strategies (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE).
enum class DeflateStrategy { Default, Filtered, Rle };

// The defaults are the fastest settings that keep files no larger than common screenshot tools write;
// bench/encoder_shootout measures the alternatives.
struct PngOptions {
    int level = 2;  // zlib compression level
    PngFilter filter = PngFilter::Adaptive;
    DeflateStrategy strategy = DeflateStrategy::Default;
    int mem_level = 9;  // zlib memLevel: hash table and buffer sizes
    int threads = 0;    // 0 = one per processor core
    int bands = 0;      // horizontal bands, taken in turn by free threads; 0 = 2 per thread (1 for one thread)
};

bool encode_png(int width, int height, const RowSource& rows, const ByteSink& out, std::string& error,
                const PngOptions& options = {});
bool encode_png(const BgrxImage& image, const ByteSink& out, std::string& error, const PngOptions& options = {});

// The row filtering of encode_png, also used by the benchmarks that compare other deflate back ends.
class PngRowFilter {
public:
    PngRowFilter(PngFilter filter, std::size_t row_bytes);

    // Filters row `cur` (row_bytes bytes of 8-bit RGB) relative to `prev`, the row above (zeros above the
    // first row). Without `prev` (nullptr), only the filters that do not read the row above are used.
    // Returns the filtered row: its filter type byte, then row_bytes bytes, valid until the next call.
    const std::uint8_t* filter(const std::uint8_t* cur, const std::uint8_t* prev);

private:
    const std::uint8_t* best_of(const std::uint8_t* cur, const std::uint8_t* prev, int count);

    PngFilter filter_;
    std::size_t row_bytes_;
    std::array<std::vector<std::uint8_t>, 5> candidates_;  // one per filter type tried
};

}  // namespace lumicrop
