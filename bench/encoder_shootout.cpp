// Grabs the screen and writes it as a PNG with one of several encoders, once, as a fresh process: what
// bench/encoder_shootout.sh times. Every candidate grabs through the product's screen grabber and writes
// through the same temporary-file-and-rename as the command-line capture.
//
//   encoder_shootout --encoder stream|libpng|spng|libdeflate [--level N] [--filter F] [--strategy S]
//                    [--mem-level N] [--threads N] [--bands N] [--region x,y,w,h] -o out.png
//
//   stream      the product's encoder (src/image/png_encoder.cpp): bands on threads, zlib
//   libpng      libpng writing row by row (zlib underneath)
//   spng        libspng's progressive encoder, row by row (zlib underneath)
//   libdeflate  the whole frame filtered (as by the streaming encoder) into one buffer, then one
//               libdeflate zlib compression
//
// F is none, sub, up, average, paeth or adaptive; S is default, filtered or rle (zlib encoders only).
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/replacing_file.h"
#include "image/png_encoder.h"
#include "modes/cli.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace {

using lumicrop::DeflateStrategy;
using lumicrop::PngFilter;
using lumicrop::PngOptions;
using lumicrop::Rect;

// Filled once by parse() and only read afterwards. The level and filter in png reach every encoder
// even when they were not given, so a run without those options compares the encoders at the
// defaults of PngOptions.
struct Settings {
    std::string encoder;
    std::string output;
    std::string region;
    PngOptions png;
    // libpng and libspng keep their own defaults for what was not given.
    bool mem_level_given = false;
    // Like mem_level_given, read only by encode_libpng and encode_spng; the streaming encoder
    // takes png as it stands.
    bool strategy_given = false;
};

// Exits without unwinding the stack, so no destructor of a caller's local runs. Because commit()
// is the last step of main, a failure before it leaves commit() uncalled.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "encoder_shootout: %s\n", message.c_str());
    std::exit(1);
}

template <typename T>
T pick(const std::map<std::string, T>& names, const std::string& name, const char* what) {
    auto it = names.find(name);
    // die() does not return, so the iterator is dereferenced only when the name was found.
    if (it == names.end()) die(std::string("unknown ") + what + " '" + name + "'");
    return it->second;
}

// Reads the arguments strictly as pairs of name and value, so there are no bare flags. A repeated
// option overwrites the earlier one.
Settings parse(int argc, char** argv) {
    static const std::map<std::string, PngFilter> FILTERS = {
        {"none", PngFilter::None},       {"sub", PngFilter::Sub},     {"up", PngFilter::Up},
        {"average", PngFilter::Average}, {"paeth", PngFilter::Paeth}, {"adaptive", PngFilter::Adaptive}};
    static const std::map<std::string, DeflateStrategy> STRATEGIES = {
        {"default", DeflateStrategy::Default}, {"filtered", DeflateStrategy::Filtered}, {"rle", DeflateStrategy::Rle}};
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Checked before the name is looked at, so an unknown argument in last place is reported
        // as missing its value.
        if (i + 1 >= argc) die("missing value after " + arg);
        std::string value = argv[++i];
        // Converted before the option is known. For text such as "paeth" the result is 0, and the
        // branches that take text ignore it.
        int number = std::atoi(value.c_str());
        if (arg == "--encoder") {
            s.encoder = value;
        } else if (arg == "-o") {
            s.output = value;
        } else if (arg == "--region") {
            s.region = value;
        } else if (arg == "--level") {
            s.png.level = number;
        } else if (arg == "--mem-level") {
            s.png.mem_level = number;
            s.mem_level_given = true;
        } else if (arg == "--threads") {
            s.png.threads = number;
        } else if (arg == "--bands") {
            s.png.bands = number;
        } else if (arg == "--filter") {
            s.png.filter = pick(FILTERS, value, "filter");
        } else if (arg == "--strategy") {
            s.png.strategy = pick(STRATEGIES, value, "strategy");
            s.strategy_given = true;
        } else {
            die("unknown argument " + arg);
        }
    }
    // Only presence is checked here. The encoder's name is compared later, in main, once the
    // screen has been grabbed and the output opened.
    if (s.encoder.empty() || s.output.empty()) die("usage: --encoder NAME [options] -o out.png");
    return s;
}

// 32-bit blue-green-red-x pixels to 8-bit red, green, blue.
void to_rgb(const std::uint8_t* bgrx, std::uint8_t* rgb, int width) {
    for (int x = 0; x < width; ++x, bgrx += 4, rgb += 3) {
        // The fourth byte of each source pixel is dropped: 10 20 30 ff becomes 30 20 10.
        rgb[0] = bgrx[2];
        rgb[1] = bgrx[1];
        rgb[2] = bgrx[0];
    }
}

// Hands over each row of the grab as RGB.
template <typename RowFn>
void rgb_rows(const lumicrop::BgrxImage& image, RowFn&& take_row) {
    // One buffer serves all rows, so take_row must use or copy the row before it returns; the next
    // row overwrites it.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        to_rgb(image.row(y), rgb.data(), image.width());
        if (!take_row(rgb.data())) die("the encoder stopped early");
    }
}

int zlib_strategy(DeflateStrategy s) {
    return s == DeflateStrategy::Filtered ? Z_FILTERED : s == DeflateStrategy::Rle ? Z_RLE : Z_DEFAULT_STRATEGY;
}

void encode_libpng(const lumicrop::BgrxImage& image, const Settings& s, lumicrop::ReplacingFile& file) {
    const PngOptions& o = s.png;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The null checks come first because png_jmpbuf needs a valid png. Later libpng errors, the
    // png_error of the write callback included, jump back to this setjmp with a non-zero value and
    // so end in die().
    if (!png || !info || setjmp(png_jmpbuf(png))) die("libpng failed");
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t size) {
            std::string error;
            if (!static_cast<lumicrop::ReplacingFile*>(png_get_io_ptr(p))->write(data, size, error))
                png_error(p, error.c_str());
        },
        nullptr);
    static const std::map<PngFilter, int> FILTERS = {
        {PngFilter::None, PNG_FILTER_NONE},   {PngFilter::Sub, PNG_FILTER_SUB},
        {PngFilter::Up, PNG_FILTER_UP},       {PngFilter::Average, PNG_FILTER_AVG},
        {PngFilter::Paeth, PNG_FILTER_PAETH}, {PngFilter::Adaptive, PNG_ALL_FILTERS}};
    // The filter and compression settings have to be in place before the first row is compressed.
    // For Adaptive, PNG_ALL_FILTERS lets libpng choose a filter for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FILTERS.at(o.filter));
    png_set_compression_level(png, o.level);
    if (s.mem_level_given) png_set_compression_mem_level(png, o.mem_level);
    // Set only on request, because libpng otherwise picks a strategy itself, depending on whether
    // the rows are filtered.
    if (s.strategy_given) png_set_compression_strategy(png, zlib_strategy(o.strategy));
    // Eight bits and three channels match what rgb_rows delivers: png_write_row reads width * 3
    // bytes from each row.
    png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    rgb_rows(image, [&](const std::uint8_t* row) {
        png_write_row(png, row);
        // No result to pass on: libpng reports a failure by jumping, not by a return value.
        return true;
    });
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

void encode_spng(const lumicrop::BgrxImage& image, const Settings& s, lumicrop::ReplacingFile& file) {
    const PngOptions& o = s.png;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) die("spng_ctx_new failed");
    spng_set_png_stream(
        ctx,
        [](spng_ctx*, void* user, void* data, std::size_t size) {
            std::string error;
            return static_cast<lumicrop::ReplacingFile*>(user)->write(data, size, error) ? 0 : SPNG_IO_ERROR;
        },
        &file);
    static const std::map<PngFilter, int> FILTERS = {
        {PngFilter::None, SPNG_FILTER_CHOICE_NONE},   {PngFilter::Sub, SPNG_FILTER_CHOICE_SUB},
        {PngFilter::Up, SPNG_FILTER_CHOICE_UP},       {PngFilter::Average, SPNG_FILTER_CHOICE_AVG},
        {PngFilter::Paeth, SPNG_FILTER_CHOICE_PAETH}, {PngFilter::Adaptive, SPNG_FILTER_CHOICE_ALL}};
    spng_set_option(ctx, SPNG_FILTER_CHOICE, FILTERS.at(o.filter));
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, o.level);
    if (s.mem_level_given) spng_set_option(ctx, SPNG_IMG_MEM_LEVEL, o.mem_level);
    if (s.strategy_given) spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, zlib_strategy(o.strategy));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.width());
    ihdr.height = static_cast<std::uint32_t>(image.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    // No pixels are passed here: the progressive flag only prepares the encoding, and the rows
    // follow through spng_encode_row. SPNG_FMT_PNG means that they have the layout given in ihdr,
    // and the finalize flag lets the last row also complete the file.
    int rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (rc) die(std::string("spng_encode_image: ") + spng_strerror(rc));
    std::size_t row_bytes = static_cast<std::size_t>(image.width()) * 3;
    rgb_rows(image, [&](const std::uint8_t* row) {
        rc = spng_encode_row(ctx, row, row_bytes);
        // SPNG_EOI is the success code of the last row; the rows before it return 0.
        return rc == 0 || rc == SPNG_EOI;
    });
    // A 0 left here would mean that the image still lacks rows, so only SPNG_EOI counts as
    // finished.
    if (rc != SPNG_EOI) die(std::string("spng_encode_row: ") + spng_strerror(rc));
    spng_ctx_free(ctx);
}

// Uses only the filter and level of the options. libdeflate compresses a whole buffer in one call,
// so every row must be filtered before compression starts.
void encode_libdeflate(const lumicrop::BgrxImage& image, const PngOptions& o, lumicrop::ReplacingFile& file) {
    // Filtered exactly as the streaming encoder filters, into one buffer for the whole frame.
    std::size_t row_bytes = static_cast<std::size_t>(image.width()) * 3;
    // Each row is preceded by its filter type byte: 1920x1080 takes 1080 * (1 + 5760) = 6,221,880
    // bytes.
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(image.height()) * (1 + row_bytes));
    // PNG filters treat the row above the first one as all zeros.
    std::vector<std::uint8_t> prev(row_bytes, 0);
    lumicrop::PngRowFilter filter(o.filter, row_bytes);
    std::uint8_t* out = filtered.data();
    rgb_rows(image, [&](const std::uint8_t* cur) {
        std::memcpy(out, filter.filter(cur, prev.data()), 1 + row_bytes);
        // Prediction works from the unfiltered row above, and rgb_rows reuses its buffer, so the
        // raw row is copied.
        std::memcpy(prev.data(), cur, row_bytes);
        out += 1 + row_bytes;
        return true;
    });
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(o.level);
    if (!compressor) die("libdeflate_alloc_compressor failed");
    std::size_t bound = libdeflate_zlib_compress_bound(compressor, filtered.size());
    // Eight bytes in front hold the chunk's length and type and four behind hold its checksum, so
    // the chunk goes out in one write without moving the compressed data. A vector would zero the
    // buffer and touch all its pages.
    std::unique_ptr<std::uint8_t[]> idat(new std::uint8_t[8 + bound + 4]);  // untouched pages cost nothing
    std::size_t size = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), idat.get() + 8, bound);
    if (size == 0) die("libdeflate_zlib_compress failed");
    libdeflate_free_compressor(compressor);

    // PNG stores integers with the high byte first: 1920 becomes 00 00 07 80.
    auto be32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    std::string error;
    auto put = [&](const std::uint8_t* data, std::size_t n) {
        if (!file.write(data, n, error)) die(error);
    };
    static const std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The bytes not set below stay 0, which selects the standard compression and filter methods
    // and no interlacing.
    std::uint8_t ihdr[8 + 13 + 4] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    be32(ihdr + 8, static_cast<std::uint32_t>(image.width()));
    be32(ihdr + 12, static_cast<std::uint32_t>(image.height()));
    ihdr[16] = 8;
    // Colour type 2 is RGB without a palette or alpha.
    ihdr[17] = 2;
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 4, stored behind the data at 8 + 13 = 21.
    be32(ihdr + 21, static_cast<std::uint32_t>(crc32(0, ihdr + 4, 17)));
    put(SIGNATURE, sizeof SIGNATURE);
    put(ihdr, sizeof ihdr);
    std::uint8_t* chunk = idat.get();
    be32(chunk, static_cast<std::uint32_t>(size));
    std::memcpy(chunk + 4, "IDAT", 4);
    // crc32_z takes a size_t length, where crc32 takes an unsigned int.
    be32(chunk + 8 + size, static_cast<std::uint32_t>(crc32_z(0, chunk + 4, 4 + size)));
    put(chunk, 8 + size + 4);
    // This chunk has no data, so its checksum is a constant.
    static const std::uint8_t IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    put(IEND, sizeof IEND);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s = parse(argc, argv);
    std::string error;
    lumicrop::BgrxImage image;
    {
        // The enclosing block destroys the grabber before encoding starts; image is declared
        // outside it to live on.
        std::unique_ptr<lumicrop::platform::ScreenGrabber> grabber = lumicrop::platform::open_screen_grabber(error);
        if (!grabber) die(error);
        Rect area = grabber->primary_monitor();
        if (!s.region.empty()) {
            // Any rectangle inside the monitor, 1x1 included: the command line's 8x8 minimum does not apply.
            auto r = lumicrop::parse_region(s.region);
            // On a 1920x1080 monitor 1919,1079,1,1 passes, as 1919 + 1 = 1920, while a width of 2
            // gives 1921 and is refused.
            if (!r || r->w < 1 || r->h < 1 || r->x < 0 || r->y < 0 || r->x + r->w > area.width ||
                r->y + r->h > area.height)
                die("bad region " + s.region);
            area = {static_cast<int>(r->x), static_cast<int>(r->y), static_cast<int>(r->w), static_cast<int>(r->h)};
        }
        if (!grabber->grab(area, image, error)) die(error);
    }
    lumicrop::ReplacingFile file;
    // Opened only after the grab succeeded, so a failed grab or bad region never gets as far as
    // the output.
    if (!file.open(s.output, error)) die(error);

    if (s.encoder == "stream") {
        lumicrop::ByteSink bytes = [&](const void* data, std::size_t size, std::string& err) {
            return file.write(data, size, err);
        };
        if (!lumicrop::encode_png(image, bytes, error, s.png)) die(error);
    } else if (s.encoder == "libpng") {
        encode_libpng(image, s, file);
    } else if (s.encoder == "spng") {
        encode_spng(image, s, file);
    } else if (s.encoder == "libdeflate") {
        encode_libdeflate(image, s.png, file);
    } else {
        die("unknown encoder " + s.encoder);
    }
    // The encoders end the process on failure, so this point is reached only with a fully written
    // image.
    if (!file.commit(error)) die(error);
    return 0;
}
