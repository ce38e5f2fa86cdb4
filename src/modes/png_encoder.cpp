/*
 * Compresses a picture band by band on several threads, then writes the results as one PNG.
 * encode_png splits the rows and gives each Band its own BandEncoder, which pulls strips from the
 * row source, filters them and keeps the deflated bytes in memory. The threads share no writable
 * state of the encoder's own, so it takes no lock. Once all are joined and every band has
 * succeeded, the checksums are combined and the chunks go to the sink in band order, from the
 * calling thread alone.
 */
#include "modes/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace lumicrop {

namespace {

// The PNG filter type, stored as the byte in front of each row.
enum Filter : std::uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2 };

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One band's share of the zlib stream: raw deflate data ending on a byte boundary (a sync flush), or
// with the final block for the last band, plus the Adler-32 of the filtered bytes it covers.
struct Band {
    int first_row = 0;
    int row_count = 0;
    bool last = false;
    // Separate blocks let the output grow without copying what is already compressed.
    std::vector<std::vector<std::uint8_t>> blocks;  // compressed output, in order
    // 1 is the Adler-32 of no bytes, the value a checksum starts from.
    uLong adler = 1;
    std::size_t filtered_size = 0;
    bool ok = false;
    std::string error;
};

class BandEncoder {
public:
    BandEncoder(int width, int level, Band& band) : width_(width), band_(band) {
        row_bytes_ = static_cast<std::size_t>(width) * 3;
        prev_.assign(row_bytes_, 0);
        cur_.assign(row_bytes_, 0);
        // Negative window bits ask for raw deflate with no zlib header or trailer, so that the
        // bands' outputs can be laid end to end; encode_png adds one header and one trailer around
        // them all.
        stream_ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BandEncoder() {
        if (stream_ok_) deflateEnd(&z_);
    }

    bool run(const RowSource& rows) {
        if (!stream_ok_) {
            band_.error = "cannot start the deflate stream";
            return false;
        }
        platform::StripSink sink = [this](const std::uint8_t* strip, int count, std::size_t stride) {
            return add_strip(strip, count, stride);
        };
        if (!rows(band_.first_row, band_.row_count, sink, band_.error)) {
            if (band_.error.empty()) band_.error = "the grab stopped early";
            return false;
        }
        if (rows_done_ != band_.row_count) {
            band_.error = "the grab delivered too few rows";
            return false;
        }
        // A sync flush pads to a whole byte without marking the end of the stream, so the next
        // band's data can follow. Only the last band may finish it: a decoder would stop at an
        // earlier final block.
        return deflate_bytes(nullptr, 0, band_.last ? Z_FINISH : Z_SYNC_FLUSH);
    }

private:
    bool add_strip(const std::uint8_t* strip, int count, std::size_t stride) {
        // Each row takes its filter byte plus three bytes a pixel: 301 bytes for a width of 100.
        filtered_.resize(static_cast<std::size_t>(count) * (row_bytes_ + 1));
        std::uint8_t* out = filtered_.data();
        for (int r = 0; r < count; ++r, out += row_bytes_ + 1) {
            const std::uint8_t* bgrx = strip + static_cast<std::size_t>(r) * stride;
            std::uint8_t* rgb = cur_.data();
            for (int x = 0; x < width_; ++x, bgrx += 4, rgb += 3) {
                rgb[0] = bgrx[2];
                rgb[1] = bgrx[1];
                rgb[2] = bgrx[0];
            }
            filter_row(out);
            // The row just filtered becomes the one above the next. It outlives this call, so Up
            // also works across the border between two strips.
            std::swap(prev_, cur_);
            ++rows_done_;
        }
        // The zlib checksum covers the data before compression, filter bytes included.
        band_.adler = adler32_z(band_.adler, filtered_.data(), filtered_.size());
        band_.filtered_size += filtered_.size();
        return deflate_bytes(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
    }

    // A band's first row has no row above it in this band: it is written with the Sub filter, which
    // needs none; every other row with Up.
    void filter_row(std::uint8_t* out) {
        const std::uint8_t* cur = cur_.data();
        if (rows_done_ == 0) {
            out[0] = FILTER_SUB;
            std::memcpy(out + 1, cur, 3);
            // Differences wrap modulo 256, as the decoder's sums do: 10 - 250 is stored as 16, and
            // 16 + 250 gives 10 again. The first pixel has no left neighbour and was copied as it
            // is.
            for (std::size_t i = 3; i < row_bytes_; ++i) out[1 + i] = static_cast<std::uint8_t>(cur[i] - cur[i - 3]);
            return;
        }
        out[0] = FILTER_UP;
        const std::uint8_t* prev = prev_.data();
        for (std::size_t i = 0; i < row_bytes_; ++i) out[1 + i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    }

    // Feeds `data` to the stream and collects output until deflate has nothing more to give for
    // this `flush`. The last block may stay partly filled, and the next call goes on in it.
    bool deflate_bytes(const std::uint8_t* data, std::size_t size, int flush) {
        z_.next_in = const_cast<std::uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(size);
        while (true) {
            if (band_.blocks.empty() || band_.blocks.back().size() == band_.blocks.back().capacity()) {
                band_.blocks.emplace_back();
                band_.blocks.back().reserve(BLOCK_SIZE);
            }
            std::vector<std::uint8_t>& block = band_.blocks.back();
            std::size_t used = block.size();
            // Opens the whole block to deflate; the resize after the call cuts off what was not
            // used and leaves the capacity alone.
            block.resize(block.capacity());
            z_.next_out = block.data() + used;
            z_.avail_out = static_cast<uInt>(block.size() - used);
            int rc = deflate(&z_, flush);
            block.resize(block.size() - z_.avail_out);
            if (rc == Z_STREAM_ERROR) {
                band_.error = "deflate failed";
                return false;
            }
            // A completely filled block may mean that output is still pending, so the loop goes
            // round again with a new one. Finishing is done only at Z_STREAM_END.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return true;
        }
    }

    static constexpr std::size_t BLOCK_SIZE = 256 * 1024;

    int width_;
    Band& band_;
    std::size_t row_bytes_ = 0;
    std::vector<std::uint8_t> prev_, cur_, filtered_;
    int rows_done_ = 0;
    z_stream z_{};
    bool stream_ok_ = false;
};

// The length counts the data alone, while the CRC covers the type and the data. The 13 bytes of
// IHDR thus make a chunk of 25 bytes: 8 ahead of them and 4 behind.
bool write_chunk(const ByteSink& out, const char* type, const std::vector<const std::vector<std::uint8_t>*>& parts,
                 std::string& error) {
    std::size_t length = 0;
    for (auto* p : parts) length += p->size();
    std::array<std::uint8_t, 8> head{};
    put_be32(head.data(), static_cast<std::uint32_t>(length));
    std::memcpy(head.data() + 4, type, 4);
    uLong crc = crc32_z(0, head.data() + 4, 4);
    for (auto* p : parts) crc = crc32_z(crc, p->data(), p->size());
    std::array<std::uint8_t, 4> tail{};
    put_be32(tail.data(), static_cast<std::uint32_t>(crc));
    if (!out(head.data(), head.size(), error)) return false;
    for (auto* p : parts)
        if (!p->empty() && !out(p->data(), p->size(), error)) return false;
    return out(tail.data(), tail.size(), error);
}

}  // namespace

bool encode_png(int width, int height, const RowSource& rows, const ByteSink& out, std::string& error,
                const PngOptions& options) {
    if (width <= 0 || height <= 0) {
        error = "empty picture";
        return false;
    }
    int bands = options.bands > 0 ? options.bands : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Keeps at least 16 rows to a band where the height allows it: 100 rows give at most 6 bands,
    // and fewer than 16 rows give one.
    bands = std::clamp(bands, 1, std::max(1, height / 16));

    std::vector<Band> parts(static_cast<std::size_t>(bands));
    for (int i = 0; i < bands; ++i) {
        // Each band ends where the next begins, so rounding loses no row: 100 rows in 6 bands
        // start at 0, 16, 33, 50, 66 and 83.
        parts[i].first_row = static_cast<int>(static_cast<long long>(height) * i / bands);
        parts[i].row_count = static_cast<int>(static_cast<long long>(height) * (i + 1) / bands) - parts[i].first_row;
        parts[i].last = i == bands - 1;
    }
    auto encode_band = [&](Band& band) {
        BandEncoder encoder(width, options.level, band);
        band.ok = encoder.run(rows);
    };
    std::vector<std::thread> workers;
    // The threads hold references into `parts`, which must not change size until they are joined.
    // The calling thread encodes band 0 itself.
    for (int i = 1; i < bands; ++i) workers.emplace_back(encode_band, std::ref(parts[i]));
    encode_band(parts[0]);
    for (auto& w : workers) w.join();
    // Nothing has gone to `out` yet, so a failed band leaves no partial output. The first failed
    // band in picture order gives the error.
    for (const Band& band : parts) {
        if (!band.ok) {
            error = band.error;
            return false;
        }
    }

    uLong adler = parts[0].adler;
    for (std::size_t i = 1; i < parts.size(); ++i)
        adler = adler32_combine(adler, parts[i].adler, static_cast<z_off_t>(parts[i].filtered_size));

    static const std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!out(SIGNATURE, sizeof SIGNATURE, error)) return false;

    // The three bytes not set below stay zero: deflate compression, the standard filter set and no
    // interlacing.
    std::vector<std::uint8_t> ihdr(13);
    put_be32(ihdr.data(), static_cast<std::uint32_t>(width));
    put_be32(ihdr.data() + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // truecolour, no alpha
    if (!write_chunk(out, "IHDR", {&ihdr}, error)) return false;

    // One IDAT chunk per band: the zlib header goes before the first, the Adler-32 after the last.
    const std::vector<std::uint8_t> zlib_header{0x78, 0x01};
    std::vector<std::uint8_t> trailer(4);
    put_be32(trailer.data(), static_cast<std::uint32_t>(adler));
    // Decoders join the data of consecutive IDAT chunks, so the stream may be cut between bands.
    // With a single band, header and trailer share one chunk.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<const std::vector<std::uint8_t>*> data;
        if (i == 0) data.push_back(&zlib_header);
        for (const auto& block : parts[i].blocks) data.push_back(&block);
        if (parts[i].last) data.push_back(&trailer);
        if (!write_chunk(out, "IDAT", data, error)) return false;
    }
    return write_chunk(out, "IEND", {}, error);
}

}  // namespace lumicrop
