// An .ico file is a directory of entries, each a BMP without its file header (a BITMAPINFOHEADER, the
// pixels bottom-up, then a 1-bit mask) or a PNG. Only the 32-bit BMP entries are read: they carry their
// own alpha, so the mask is not needed.
#include "platform/x11/ico_file.h"

#include <algorithm>

namespace lumicrop::platform {

namespace {

std::uint32_t le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8;
}
std::uint32_t le32(std::string_view d, std::size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

constexpr std::size_t DIR_HEADER = 6, DIR_ENTRY = 16, BMP_HEADER = 40;

}  // namespace

bool read_ico(std::string_view data, int max_size, std::vector<IconImage>& images, std::string& error) {
    images.clear();
    if (data.size() < DIR_HEADER || le16(data, 0) != 0 || le16(data, 2) != 1 || le16(data, 4) == 0) {
        error = "not an icon file";
        return false;
    }
    const std::size_t count = le16(data, 4);
    if (data.size() < DIR_HEADER + count * DIR_ENTRY) {
        error = "the icon file is cut short";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = DIR_HEADER + i * DIR_ENTRY;
        const std::size_t size = le32(data, entry + 8), offset = le32(data, entry + 12);
        if (offset > data.size() || size > data.size() - offset || size < BMP_HEADER) continue;
        std::string_view bmp = data.substr(offset, size);
        if (le32(bmp, 0) != BMP_HEADER || le16(bmp, 12) != 1 || le16(bmp, 14) != 32 || le32(bmp, 16) != 0) continue;
        const std::uint32_t width = le32(bmp, 4), double_height = le32(bmp, 8);
        // The header's height counts the image and its mask.
        if (width == 0 || width > 256 || double_height != 2 * width || static_cast<int>(width) > max_size) continue;
        const std::size_t row = width * 4;
        if (bmp.size() < BMP_HEADER + row * width) continue;
        IconImage image;
        image.width = image.height = static_cast<int>(width);
        image.argb.resize(row * width);
        for (std::size_t y = 0; y < width; ++y) {
            const std::size_t from = BMP_HEADER + (width - 1 - y) * row;  // bottom-up
            for (std::size_t x = 0; x < width; ++x) {
                const char* bgra = bmp.data() + from + x * 4;
                std::uint8_t* out = &image.argb[y * row + x * 4];
                out[0] = static_cast<std::uint8_t>(bgra[3]);
                out[1] = static_cast<std::uint8_t>(bgra[2]);
                out[2] = static_cast<std::uint8_t>(bgra[1]);
                out[3] = static_cast<std::uint8_t>(bgra[0]);
            }
        }
        images.push_back(std::move(image));
    }
    if (images.empty()) {
        error = "the icon file holds no 32-bit image of at most " + std::to_string(max_size) + " pixels";
        return false;
    }
    std::sort(images.begin(), images.end(), [](const IconImage& a, const IconImage& b) { return a.width < b.width; });
    return true;
}

}  // namespace lumicrop::platform
