#include "image/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumicrop {

namespace {

constexpr std::size_t BYTES_PER_PIXEL = 3;
// Deflate output is cut into IDAT chunks of at most this size, each written as soon as it may be.
constexpr std::size_t CHUNK_DATA_BYTES = 64 * 1024;
constexpr std::size_t CHUNK_HEAD_BYTES = 8;  // length and type
constexpr std::size_t CHUNK_TAIL_BYTES = 4;  // CRC-32
constexpr std::size_t ADLER_BYTES = 4;       // the zlib stream's trailer, in the very last chunk
// Bands per thread when the options leave it open: two even out uneven content (a photo in one band,
// plain colour in another); each further one costs a grab of its own and a deflate restart, which on a
// screen of text makes the file measurably larger (bench/README.md).
constexpr int BANDS_PER_THREAD = 2;

enum FilterType : std::uint8_t { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_COUNT };

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Fills in the length, type and CRC of a chunk whose data lies at chunk[8, 8 + length).
void seal_chunk(std::uint8_t* chunk, const char* type, std::size_t length) {
    put_be32(chunk, static_cast<std::uint32_t>(length));
    std::memcpy(chunk + 4, type, 4);
    put_be32(chunk + CHUNK_HEAD_BYTES + length, static_cast<std::uint32_t>(crc32_z(0, chunk + 4, 4 + length)));
}

bool write_chunk(const ByteSink& out, const char* type, const std::uint8_t* data, std::size_t length,
                 std::string& error) {
    std::vector<std::uint8_t> chunk(CHUNK_HEAD_BYTES + length + CHUNK_TAIL_BYTES);
    if (length) std::memcpy(chunk.data() + CHUNK_HEAD_BYTES, data, length);
    seal_chunk(chunk.data(), type, length);
    return out(chunk.data(), chunk.size(), error);
}

// An IDAT chunk being filled with deflate output: room for its head in front of the data, and behind
// it for its CRC and, in the last chunk, the stream's Adler-32.
struct Chunk {
    static constexpr std::size_t CAPACITY = CHUNK_HEAD_BYTES + CHUNK_DATA_BYTES + ADLER_BYTES + CHUNK_TAIL_BYTES;

    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t end = CHUNK_HEAD_BYTES;  // where the data filled so far ends

    std::size_t data_size() const { return end - CHUNK_HEAD_BYTES; }
    std::size_t room() const { return CHUNK_HEAD_BYTES + CHUNK_DATA_BYTES - end; }
    // Seals the chunk in place; the result is bytes[0, end + CHUNK_TAIL_BYTES).
    void seal() { seal_chunk(bytes.get(), "IDAT", data_size()); }
};

// The PNG filters' predictions of a byte from its left (a), upper (b) and upper-left (c) neighbours.
template <FilterType TYPE>
std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if constexpr (TYPE == FILTER_NONE) return 0;
    if constexpr (TYPE == FILTER_SUB) return a;
    if constexpr (TYPE == FILTER_UP) return b;
    if constexpr (TYPE == FILTER_AVERAGE) return static_cast<std::uint8_t>((a + b) >> 1);
    if constexpr (TYPE == FILTER_PAETH) {
        int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    return 0;
}

// Writes row `cur` filtered relative to `prev`, the row above (never read by None and Sub, so it may be
// nullptr for them), to out[0, n) and returns the sum of the output's absolute values as signed bytes,
// the usual estimate of how well it deflates. After the first pixel, whose left neighbours are zero, the
// work goes in blocks of a fixed size through local arrays, which compilers turn into vector
// instructions even at -O2.
template <FilterType TYPE>
unsigned filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::uint8_t* out, std::size_t n) {
    constexpr std::size_t B = BYTES_PER_PIXEL;
    constexpr std::size_t BLOCK = 32;
    constexpr bool READS_ABOVE = TYPE == FILTER_UP || TYPE == FILTER_AVERAGE || TYPE == FILTER_PAETH;
    auto magnitude = [](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0x80 ? -v : v); };
    auto above = [prev](std::size_t i) -> std::uint8_t {
        if constexpr (READS_ABOVE) return prev[i];
        return 0;
    };
    unsigned sum = 0;
    std::size_t i = 0;
    for (; i < std::min(B, n); ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - predict<TYPE>(0, above(i), 0));
        sum += magnitude(out[i]);
    }
    for (; i + BLOCK <= n; i += BLOCK) {
        std::uint8_t x[BLOCK], a[BLOCK], b[BLOCK] = {}, c[BLOCK] = {}, r[BLOCK];
        std::memcpy(x, cur + i, BLOCK);
        std::memcpy(a, cur + i - B, BLOCK);
        if constexpr (READS_ABOVE) {
            std::memcpy(b, prev + i, BLOCK);
            std::memcpy(c, prev + i - B, BLOCK);
        }
        for (std::size_t j = 0; j < BLOCK; ++j)
            r[j] = static_cast<std::uint8_t>(x[j] - predict<TYPE>(a[j], b[j], c[j]));
        unsigned block_sum = 0;
        for (std::size_t j = 0; j < BLOCK; ++j) block_sum += magnitude(r[j]);
        std::memcpy(out + i, r, BLOCK);
        sum += block_sum;
    }
    for (; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - predict<TYPE>(cur[i - B], above(i), above(i - B)));
        sum += magnitude(out[i]);
    }
    return sum;
}

using RowFilter = unsigned (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);
constexpr RowFilter ROW_FILTERS[FILTER_COUNT] = {filter_row<FILTER_NONE>, filter_row<FILTER_SUB>, filter_row<FILTER_UP>,
                                                 filter_row<FILTER_AVERAGE>, filter_row<FILTER_PAETH>};

// Writes the bands' chunks in band order: a chunk goes out at once when every band before its own is
// out, else it waits. Buffers that were written are handed out again, so that memory holds only what
// waits: fresh pages are what a short-lived process pays for most.
class OrderedWriter {
public:
    OrderedWriter(const ByteSink& out, int bands) : out_(out), waiting_(bands), finished_(bands, false) {}

    Chunk new_chunk() {
        std::lock_guard lock(mutex_);
        Chunk chunk;
        if (!spare_.empty()) {
            chunk.bytes = std::move(spare_.back());
            spare_.pop_back();
        } else {
            chunk.bytes.reset(new std::uint8_t[Chunk::CAPACITY]);  // left uninitialised: pages are touched as filled
        }
        return chunk;
    }

    // Takes a sealed chunk of `band`; false once writing has failed.
    bool put(int band, Chunk chunk) {
        std::lock_guard lock(mutex_);
        if (band == next_) {
            write(chunk);
        } else {
            waiting_[band].push_back(std::move(chunk));
        }
        return !failed_;
    }

    // Says that all of `band`'s chunks were put; the bands after it that were waiting go out.
    bool finish(int band) {
        std::lock_guard lock(mutex_);
        finished_[band] = true;
        while (next_ < static_cast<int>(finished_.size()) && finished_[next_]) {
            ++next_;
            if (next_ < static_cast<int>(waiting_.size())) {
                for (Chunk& chunk : waiting_[next_]) write(chunk);
                waiting_[next_].clear();
            }
        }
        return !failed_;
    }

    bool failed(std::string& error) const {
        if (failed_) error = error_;
        return failed_;
    }

private:
    void write(Chunk& chunk) {
        if (!failed_) failed_ = !out_(chunk.bytes.get(), chunk.end + CHUNK_TAIL_BYTES, error_);
        spare_.push_back(std::move(chunk.bytes));
    }

    std::mutex mutex_;
    const ByteSink& out_;
    std::vector<std::vector<Chunk>> waiting_;
    std::vector<bool> finished_;
    int next_ = 0;  // the first band not yet wholly written
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
    bool failed_ = false;
    std::string error_;
};

// A band of rows and its share of the zlib stream: raw deflate data ending on a byte boundary (a sync
// flush), or with the final block for the last band, plus the Adler-32 of the filtered bytes it covers.
struct Band {
    int index = 0;
    int first_row = 0;
    int row_count = 0;
    bool last = false;
    uLong adler = 1;
    std::size_t filtered_size = 0;
    Chunk tail;  // the last band's final chunk, unsealed: the stream's Adler-32 still has to go in
};

// Encodes bands one after another on one thread, reusing its buffers and deflate state.
class BandEncoder {
public:
    BandEncoder(int width, const PngOptions& options, OrderedWriter& writer)
        : width_(width),
          row_bytes_(static_cast<std::size_t>(width) * BYTES_PER_PIXEL),
          filter_(options.filter, row_bytes_),
          writer_(writer) {
        for (auto* row : {&prev_, &cur_, &zeros_}) row->assign(row_bytes_, 0);
        static constexpr int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE};
        stream_ok_ = deflateInit2(&z_, options.level, Z_DEFLATED, -15, options.mem_level,
                                  STRATEGIES[static_cast<int>(options.strategy)]) == Z_OK;
    }
    ~BandEncoder() {
        if (stream_ok_) deflateEnd(&z_);
    }
    BandEncoder(const BandEncoder&) = delete;
    BandEncoder& operator=(const BandEncoder&) = delete;

    bool encode(Band& band, const RowSource& rows, const std::atomic<bool>& cancelled, std::string& error) {
        if (!stream_ok_) {
            error = "cannot start the deflate stream";
            return false;
        }
        band_ = &band;
        cancelled_ = &cancelled;
        rows_done_ = 0;
        if (band.index == 0) {
            chunk_ = writer_.new_chunk();
            static const std::uint8_t ZLIB_HEADER[2] = {0x78, 0x01};  // deflate, 32 KiB window
            std::memcpy(chunk_.bytes.get() + chunk_.end, ZLIB_HEADER, sizeof ZLIB_HEADER);
            chunk_.end += sizeof ZLIB_HEADER;
        } else {
            deflateReset(&z_);
        }
        StripSink sink = [this](const std::uint8_t* strip, int count, std::size_t stride) {
            return add_strip(strip, count, stride);
        };
        if (!rows(band.first_row, band.row_count, sink, error)) {
            if (error.empty() && !cancelled) error = "the grab stopped early";
            return false;
        }
        if (rows_done_ != band.row_count) {
            error = "the grab delivered too few rows";
            return false;
        }
        if (!deflate_bytes(nullptr, 0, band.last ? Z_FINISH : Z_SYNC_FLUSH)) return false;
        if (band.last) {
            // zlib ends a stream in a fresh buffer when the last one filled up, but the Adler-32 must not
            // depend on that.
            if (!chunk_.bytes) chunk_ = writer_.new_chunk();
            band.tail = std::move(chunk_);
            return true;
        }
        return emit_chunk() && writer_.finish(band.index);
    }

private:
    bool add_strip(const std::uint8_t* strip, int count, std::size_t stride) {
        if (cancelled_->load(std::memory_order_relaxed)) return false;
        for (int r = 0; r < count; ++r) {
            to_rgb(strip + static_cast<std::size_t>(r) * stride, cur_.data());
            // A band's first row is filtered without the row above: the band before grabbed that row at
            // another moment, and if the screen changed in between, a filter leaning on this band's own
            // grab of it would decode to wrong pixels. Above the picture's first row there are zeros.
            const std::uint8_t* above = rows_done_ > 0 ? prev_.data() : band_->index == 0 ? zeros_.data() : nullptr;
            const std::uint8_t* row = filter_.filter(cur_.data(), above);
            band_->adler = adler32_z(band_->adler, row, 1 + row_bytes_);
            band_->filtered_size += 1 + row_bytes_;
            ++rows_done_;
            if (!deflate_bytes(row, 1 + row_bytes_, Z_NO_FLUSH)) return false;
            std::swap(prev_, cur_);
        }
        return true;
    }

    void to_rgb(const std::uint8_t* bgrx, std::uint8_t* rgb) const {
        for (int x = 0; x < width_; ++x, bgrx += 4, rgb += 3) {
            rgb[0] = bgrx[2];
            rgb[1] = bgrx[1];
            rgb[2] = bgrx[0];
        }
    }

    bool emit_chunk() {
        if (!chunk_.bytes || chunk_.data_size() == 0) return true;
        chunk_.seal();
        return writer_.put(band_->index, std::exchange(chunk_, Chunk{}));
    }

    bool deflate_bytes(const std::uint8_t* data, std::size_t size, int flush) {
        z_.next_in = const_cast<std::uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(size);
        while (true) {
            if (!chunk_.bytes) chunk_ = writer_.new_chunk();
            std::size_t room = chunk_.room();
            z_.next_out = chunk_.bytes.get() + chunk_.end;
            z_.avail_out = static_cast<uInt>(room);
            int rc = deflate(&z_, flush);
            chunk_.end += room - z_.avail_out;
            if (rc == Z_STREAM_ERROR) return false;
            bool chunk_full = z_.avail_out == 0;
            if (chunk_full && !emit_chunk()) return false;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && !chunk_full)) return true;
        }
    }

    int width_;
    std::size_t row_bytes_;
    PngRowFilter filter_;
    OrderedWriter& writer_;
    std::vector<std::uint8_t> prev_, cur_;  // unfiltered RGB rows
    std::vector<std::uint8_t> zeros_;       // the row above the picture's first row
    z_stream z_{};
    bool stream_ok_ = false;
    Band* band_ = nullptr;
    const std::atomic<bool>* cancelled_ = nullptr;
    int rows_done_ = 0;
    Chunk chunk_;
};

}  // namespace

PngRowFilter::PngRowFilter(PngFilter filter, std::size_t row_bytes) : filter_(filter), row_bytes_(row_bytes) {
    static_assert(std::tuple_size_v<decltype(candidates_)> == FILTER_COUNT);
    // A filtered row starts with its filter type byte, so that it goes to deflate in one piece.
    std::size_t count = filter == PngFilter::Adaptive ? candidates_.size() : 1;
    for (std::size_t i = 0; i < count; ++i) candidates_[i].assign(1 + row_bytes, 0);
}

const std::uint8_t* PngRowFilter::filter(const std::uint8_t* cur, const std::uint8_t* prev) {
    // Without the row above, only None and Sub may be used: the others read it.
    if (filter_ == PngFilter::Adaptive) return best_of(cur, prev, prev ? FILTER_COUNT : FILTER_SUB + 1);
    auto type = static_cast<FilterType>(filter_);
    if (!prev && type != FILTER_NONE) type = FILTER_SUB;
    candidates_[0][0] = type;
    ROW_FILTERS[type](cur, prev, candidates_[0].data() + 1, row_bytes_);
    return candidates_[0].data();
}

// The output of the first `count` filter types with the smallest sum of absolute values.
const std::uint8_t* PngRowFilter::best_of(const std::uint8_t* cur, const std::uint8_t* prev, int count) {
    unsigned best_sum = UINT_MAX;
    int best = 0;
    for (int type = 0; type < count; ++type) {
        candidates_[type][0] = static_cast<std::uint8_t>(type);
        unsigned sum = ROW_FILTERS[type](cur, prev, candidates_[type].data() + 1, row_bytes_);
        if (sum < best_sum) {
            best_sum = sum;
            best = type;
        }
    }
    return candidates_[best].data();
}

bool encode_png(int width, int height, const RowSource& rows, const ByteSink& out, std::string& error,
                const PngOptions& options) {
    if (width <= 0 || height <= 0) {
        error = "empty picture";
        return false;
    }
    int threads =
        options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // zlib's adler32_combine takes a long, which is 32 bits on Windows: no band may hold 2 GiB or more.
    std::uint64_t filtered_bytes = static_cast<std::uint64_t>(height) * (1 + std::uint64_t{3} * width);
    int fewest_bands = static_cast<int>(filtered_bytes / LONG_MAX + 1);
    int wanted_bands = options.bands > 0 ? options.bands : threads == 1 ? 1 : threads * BANDS_PER_THREAD;
    int band_count = std::clamp(std::max(wanted_bands, fewest_bands), 1, height);
    threads = std::min(threads, band_count);

    std::vector<Band> bands(static_cast<std::size_t>(band_count));
    for (int i = 0; i < band_count; ++i) {
        bands[i].index = i;
        bands[i].first_row = static_cast<int>(static_cast<long long>(height) * i / band_count);
        bands[i].row_count =
            static_cast<int>(static_cast<long long>(height) * (i + 1) / band_count) - bands[i].first_row;
        bands[i].last = i == band_count - 1;
    }

    static const std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::uint8_t ihdr[13] = {};
    put_be32(ihdr, static_cast<std::uint32_t>(width));
    put_be32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // truecolour, no alpha
    if (!out(SIGNATURE, sizeof SIGNATURE, error) || !write_chunk(out, "IHDR", ihdr, sizeof ihdr, error)) return false;

    // Threads take the bands in order, each the next one when it is free, so that uneven content
    // (a photo in one band, plain colour in another) does not leave a core idle.
    OrderedWriter writer(out, band_count);
    std::atomic<int> next_band{0};
    std::atomic<bool> cancelled{false};
    std::mutex error_mutex;
    std::string first_error;
    auto work = [&](int band) {
        BandEncoder encoder(width, options, writer);
        for (; band < band_count && !cancelled; band = next_band++) {
            std::string band_error;
            if (!encoder.encode(bands[band], rows, cancelled, band_error)) {
                std::lock_guard lock(error_mutex);
                if (first_error.empty()) first_error = band_error;
                cancelled = true;
            }
        }
    };
    int first = next_band++;  // band 0, whose chunks go out at once, is the calling thread's
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back(work, next_band++);
    work(first);
    for (auto& w : workers) w.join();
    if (writer.failed(error)) return false;
    if (cancelled) {
        error = first_error.empty() ? "deflate failed" : first_error;
        return false;
    }

    uLong adler = bands[0].adler;
    for (std::size_t i = 1; i < bands.size(); ++i)
        adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].filtered_size));
    Chunk& tail = bands.back().tail;
    put_be32(tail.bytes.get() + tail.end, static_cast<std::uint32_t>(adler));
    tail.end += ADLER_BYTES;
    tail.seal();
    if (!out(tail.bytes.get(), tail.end + CHUNK_TAIL_BYTES, error)) return false;
    return write_chunk(out, "IEND", nullptr, 0, error);
}

bool encode_png(const BgrxImage& image, const ByteSink& out, std::string& error, const PngOptions& options) {
    if (image.empty()) {
        error = "empty picture";
        return false;
    }
    RowSource rows = [&image](int first, int count, const StripSink& sink, std::string&) {
        return sink(image.row(first), count, image.stride());
    };
    return encode_png(image.width(), image.height(), rows, out, error, options);
}

}  // namespace lumicrop
