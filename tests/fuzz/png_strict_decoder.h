// A deliberately unforgiving PNG reader for what encode_png writes: anything a lenient decoder would
// step over (a bad CRC, a chunk after IEND, trailing bytes after the zlib stream, a wrong Adler-32, too
// many or too few filtered bytes, an unknown filter type) is an error here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumicrop::fuzz {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // height rows of width * 3 bytes, red first
};

// The picture of an 8-bit RGB, non-interlaced PNG made of IHDR, one or more consecutive IDAT and IEND
// chunks and nothing else; false with `why` on the first deviation.
bool decode_png_strict(const std::string& png, DecodedPng& out, std::string& why);

}  // namespace lumicrop::fuzz
