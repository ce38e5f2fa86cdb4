/*
 * Walks the chunks of a PNG once, checking framing, CRCs and order while joining the IDAT
 * payloads, then inflates the joined stream and undoes the row filters into packed RGB. The size
 * from IHDR fixes how many bytes the stream must hold, so inflation waits until the walk is over.
 * Failures leave through fail(), which puts the reason in `why`, and end the decoding at once.
 */
#include "png_strict_decoder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"

namespace lumicrop::fuzz {

namespace {

// Big-endian, as PNG stores its integers: bytes 00 00 01 2C give 300. Widening to 32 unsigned bits
// comes before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Returns whichever of left, up and up-left lies nearest to a + b - c; ties go to a, then b. With
// a = 10, b = 40, c = 20 the estimate is 30, b and c are both 10 away, and 40 is returned.
LUMICROP_FUZZ_NOT_INSTRUMENTED int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

bool fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

// Inflates a whole zlib stream into exactly `expected` bytes: the header, the Adler-32 and the end of the
// stream are checked by zlib; nothing may follow the stream and it may hold neither more nor fewer bytes.
LUMICROP_FUZZ_NOT_INSTRUMENTED bool inflate_exact(const std::string& stream, std::vector<std::uint8_t>& raw,
                                                  std::size_t expected, std::string& why) {
    raw.assign(expected + 1, 0);  // one byte more than the picture needs shows an over-long stream
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail(why, "inflateInit failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    int rc = inflate(&z, Z_FINISH);
    std::size_t produced = z.total_out;
    std::size_t left_in = z.avail_in;
    std::string message = z.msg ? z.msg : "";
    // Released before the outcome is judged, so that none of the returns below leaks the zlib
    // state.
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return fail(why, "zlib stream: inflate returned " + std::to_string(rc) + " " + message + " after " +
                             std::to_string(produced) + " of " + std::to_string(expected) + " bytes");
    if (left_in != 0) return fail(why, std::to_string(left_in) + " bytes follow the zlib stream");
    if (produced != expected)
        return fail(why, "zlib stream holds " + std::to_string(produced) + " bytes, want " + std::to_string(expected));
    raw.resize(expected);
    return true;
}

}  // namespace

LUMICROP_FUZZ_NOT_INSTRUMENTED bool decode_png_strict(const std::string& png, DecodedPng& out, std::string& why) {
    static const char SIGNATURE[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    const auto* p = reinterpret_cast<const unsigned char*>(png.data());
    if (png.size() < 8 || std::memcmp(png.data(), SIGNATURE, 8) != 0) return fail(why, "no PNG signature");

    std::string idat;
    std::string previous;  // type of the chunk before
    bool seen_end = false;
    for (std::size_t at = 8; at < png.size();) {
        if (seen_end) return fail(why, "bytes after IEND");
        if (png.size() - at < 12) return fail(why, "truncated chunk at byte " + std::to_string(at));
        std::uint32_t length = be32(p + at);
        if (length > 0x7fffffffu) return fail(why, "chunk length above 2^31-1");
        // The check for 12 bytes above keeps this unsigned subtraction from wrapping.
        if (png.size() - at - 12 < length) return fail(why, "chunk runs past the end of the file");
        std::string type = png.substr(at + 4, 4);
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, p + at + 4, 4 + length));
        if (crc != be32(p + at + 8 + length)) return fail(why, "bad CRC in " + type);
        const unsigned char* data = p + at + 8;

        // Empty only before the first chunk, so a second IHDR ends up in the last branch as
        // unexpected.
        if (previous.empty()) {
            if (type != "IHDR" || length != 13) return fail(why, "the first chunk is not a 13-byte IHDR");
            out.width = be32(data);
            out.height = be32(data + 4);
            if (out.width == 0 || out.height == 0 || out.width > 0x7fffffffu || out.height > 0x7fffffffu)
                return fail(why, "bad size in IHDR");
            // Compared by length because the expected bytes include zeros, which would end a
            // string comparison early.
            if (std::memcmp(data + 8, "\x08\x02\x00\x00\x00", 5) != 0)
                return fail(why, "IHDR is not 8-bit RGB, deflate, standard filters, not interlaced");
        } else if (type == "IDAT") {
            if (previous != "IHDR" && previous != "IDAT") return fail(why, "IDAT chunks are not consecutive");
            idat.append(png, at + 8, length);
        } else if (type == "IEND") {
            if (previous != "IDAT") return fail(why, "IEND without IDAT before it");
            if (length != 0) return fail(why, "IEND with data");
            seen_end = true;
        } else {
            return fail(why, "unexpected chunk " + type + " after " + previous);
        }
        previous = type;
        at += 12 + std::size_t{length};
    }
    if (!seen_end) return fail(why, "no IEND");

    const std::size_t row_bytes = std::size_t{out.width} * 3;
    std::vector<std::uint8_t> raw;
    // Each row has a filter byte in front: 2 x 3 pixels need (6 + 1) * 3 = 21 bytes.
    if (!inflate_exact(idat, raw, (row_bytes + 1) * out.height, why)) return false;

    out.rgb.assign(row_bytes * out.height, 0);
    for (std::size_t y = 0; y < out.height; ++y) {
        const std::uint8_t* in = &raw[y * (row_bytes + 1)];
        std::uint8_t* row = &out.rgb[y * row_bytes];
        // Predictions read rows already decoded, not the filtered bytes; above the first row
        // everything counts as 0.
        const std::uint8_t* up = y > 0 ? row - row_bytes : nullptr;
        if (in[0] > 4) return fail(why, "filter type " + std::to_string(in[0]) + " on row " + std::to_string(y));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
            int prediction = 0;
            switch (in[0]) {
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            case 3: prediction = (a + b) / 2; break;
            case 4: prediction = paeth(a, b, c); break;
            default: break;
            }
            // The sum wraps modulo 256: 200 with a prediction of 100 gives 44.
            row[i] = static_cast<std::uint8_t>(in[1 + i] + prediction);
        }
    }
    return true;
}

}  // namespace lumicrop::fuzz
