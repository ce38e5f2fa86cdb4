// encode_png against a strict decoder, for random sizes and pixels, row strips and strides, encoder
// settings, thread and band counts, and a row source or byte sink that fails at a random moment.
// Properties:
//   - without a failure the encoder succeeds, and the strict decoder gives back exactly the pixels
//     (the fourth byte of each pixel and the padding between rows ignored);
//   - the bands asked of the row source cover every row exactly once;
//   - the byte sink is never entered by two threads at once;
//   - a failure of the source or the sink makes the encoder fail with that failure's description, and
//     the encoder neither hangs nor crashes on the way out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "image/png_encoder.h"
#include "png_strict_decoder.h"

namespace {

using namespace lumicrop;

constexpr char GRAB_FAILURE[] = "injected grab failure";
constexpr char WRITE_FAILURE[] = "injected write failure";

enum class Fault { None, SourceError, SourceShort, SinkError };

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The picture as the grabber holds it: 4 bytes per pixel, blue, green, red and a byte to be ignored.
// (Making it is not what is fuzzed: not instrumented, so that the encoder gets the fuzzer's time.)
LUMICROP_FUZZ_NOT_INSTRUMENTED std::vector<std::uint8_t> make_picture(int width, int height, int style,
                                                                      std::uint64_t seed,
                                                                      const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4);
    std::uint64_t rng = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
            std::uint64_t r = splitmix64(rng);
            switch (style) {
            case 0:  // the input's own bytes, over and over
                for (int c = 0; c < 3; ++c)
                    px[c] = bytes.empty() ? static_cast<std::uint8_t>(r >> (8 * c))
                                          : bytes[((static_cast<std::size_t>(y) * width + x) * 3 + c) % bytes.size()];
                break;
            case 1:  // noise
                for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(r >> (8 * c));
                break;
            case 2:  // gradients with a little noise: Up, Average and Paeth win here
                px[0] = static_cast<std::uint8_t>(x * 3 + y + (r & 3));
                px[1] = static_cast<std::uint8_t>(y * 5 - x + ((r >> 8) & 1));
                px[2] = static_cast<std::uint8_t>((x + y) / 2);
                break;
            default:  // flat blocks of a few colours, like a window with text
                px[0] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) * 40 + (seed & 0xff));
                px[1] = static_cast<std::uint8_t>((x / 13) * 90);
                px[2] = static_cast<std::uint8_t>((y / 3) & 1 ? 255 : 0);
                break;
            }
            px[3] = static_cast<std::uint8_t>(r >> 40);  // never part of the picture
        }
    }
    return bgrx;
}

constexpr std::size_t NO_DIFFERENCE = SIZE_MAX;

// The index of the first pixel whose RGB differs from the BGRX original, or NO_DIFFERENCE.
LUMICROP_FUZZ_NOT_INSTRUMENTED std::size_t first_difference(const std::vector<std::uint8_t>& bgrx,
                                                            const std::vector<std::uint8_t>& rgb) {
    for (std::size_t i = 0; i < bgrx.size() / 4; ++i)
        if (rgb[i * 3] != bgrx[i * 4 + 2] || rgb[i * 3 + 1] != bgrx[i * 4 + 1] || rgb[i * 3 + 2] != bgrx[i * 4])
            return i;
    return NO_DIFFERENCE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Mostly small pictures, which are quick; one in four large enough for noise to fill several IDAT chunks.
    const bool large = in.ConsumeIntegralInRange(0, 3) == 0;
    const int width = in.ConsumeIntegralInRange(1, large ? 300 : 48);
    const int height = in.ConsumeIntegralInRange(1, large ? 160 : 24);
    PngOptions options;
    options.level = in.ConsumeIntegralInRange(0, 9);
    options.filter = static_cast<PngFilter>(in.ConsumeIntegralInRange(0, 5));
    options.strategy = static_cast<DeflateStrategy>(in.ConsumeIntegralInRange(0, 2));
    options.mem_level = in.ConsumeIntegralInRange(1, 9);
    options.threads = in.ConsumeIntegralInRange(1, 4);
    options.bands = in.ConsumeIntegralInRange(0, height + 2);  // more bands than rows: one row each
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + in.ConsumeIntegralInRange(0, 17);
    const int max_strip = in.ConsumeIntegralInRange(1, 9);
    const int fault_pick = in.ConsumeIntegralInRange(0, 7);
    const Fault fault = fault_pick < 5 ? Fault::None : static_cast<Fault>(fault_pick - 4);
    const int fault_row = in.ConsumeIntegralInRange(0, height - 1);
    const int fault_write = in.ConsumeIntegralInRange(0, 40);
    const int style = in.ConsumeIntegralInRange(0, 3);
    const std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();

    const std::vector<std::uint8_t> picture = make_picture(width, height, style, seed, bytes);
    const std::string settings = std::to_string(width) + "x" + std::to_string(height) + " level " +
                                 std::to_string(options.level) + " filter " + std::to_string(int(options.filter)) +
                                 " threads " + std::to_string(options.threads) + " bands " +
                                 std::to_string(options.bands) + " fault " + std::to_string(int(fault));

    std::mutex bands_mutex;
    std::vector<std::pair<int, int>> bands_asked;
    RowSource rows = [&](int first, int count, const StripSink& sink, std::string& error) {
        {
            std::lock_guard lock(bands_mutex);
            bands_asked.emplace_back(first, count);
        }
        std::uint64_t rng = seed ^ static_cast<std::uint64_t>(first) * 0x2545f4914f6cdd1dull;
        int end = first + count;
        if (fault == Fault::SourceShort && fault_row >= first && fault_row < end) --end;  // one row short, no error
        std::vector<std::uint8_t> strip(stride * static_cast<std::size_t>(max_strip), 0xa5);
        for (int y = first; y < end;) {
            int n = std::min(end - y, 1 + static_cast<int>(splitmix64(rng) % static_cast<std::uint64_t>(max_strip)));
            if (fault == Fault::SourceError && fault_row >= y && fault_row < y + n) {
                error = GRAB_FAILURE;
                return false;
            }
            for (int r = 0; r < n; ++r)
                std::copy_n(&picture[(static_cast<std::size_t>(y) + r) * width * 4],
                            static_cast<std::size_t>(width) * 4, &strip[r * stride]);
            if (!sink(strip.data(), n, stride)) return false;
            y += n;
        }
        return true;
    };

    std::string png;
    std::atomic<bool> in_sink{false};
    int writes = 0;
    bool sink_failed = false;
    ByteSink out = [&](const void* bytes_out, std::size_t n, std::string& error) {
        FUZZ_CHECK(!in_sink.exchange(true), "two threads in the byte sink at once; " + settings);
        bool ok = true;
        if (fault == Fault::SinkError && writes++ == fault_write) {
            error = WRITE_FAILURE;
            sink_failed = true;
            ok = false;
        } else {
            png.append(static_cast<const char*>(bytes_out), n);
        }
        in_sink = false;
        return ok;
    };

    std::string error;
    const bool ok = encode_png(width, height, rows, out, error, options);

    const bool must_fail = fault == Fault::SourceError || fault == Fault::SourceShort || sink_failed;
    if (must_fail) {
        FUZZ_CHECK(!ok, "the encoder reported success over a failure; " + settings);
        FUZZ_CHECK(!error.empty(), "a failure without a description; " + settings);
        if (fault == Fault::SourceError) FUZZ_CHECK(error == GRAB_FAILURE, "error '" + error + "'; " + settings);
        if (fault == Fault::SinkError) FUZZ_CHECK(error == WRITE_FAILURE, "error '" + error + "'; " + settings);
        return 0;
    }
    FUZZ_CHECK(ok, "encode_png failed: " + error + "; " + settings);

    std::sort(bands_asked.begin(), bands_asked.end());
    int next = 0;
    for (auto [first, count] : bands_asked) {
        FUZZ_CHECK(first == next && count > 0,
                   "bands asked do not tile the rows at row " + std::to_string(next) + "; " + settings);
        next = first + count;
    }
    FUZZ_CHECK(next == height, "bands asked end at row " + std::to_string(next) + "; " + settings);

    lumicrop::fuzz::DecodedPng decoded;
    std::string why;
    FUZZ_CHECK(lumicrop::fuzz::decode_png_strict(png, decoded, why), why + "; " + settings);
    FUZZ_CHECK(
        decoded.width == static_cast<std::uint32_t>(width) && decoded.height == static_cast<std::uint32_t>(height),
        "size in IHDR; " + settings);
    const std::size_t differs = first_difference(picture, decoded.rgb);
    FUZZ_CHECK(differs == NO_DIFFERENCE, "pixel " + std::to_string(differs % width) + "," +
                                             std::to_string(differs / width) + " differs; " + settings);
    return 0;
}
