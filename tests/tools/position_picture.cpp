// The position picture (position_picture.h) for the end-to-end tests, which show it on their X servers.
//
//   position_picture WIDTH HEIGHT      # the picture on standard output: its rows, 3 bytes (R, G, B) a pixel
//   position_picture --at R G B        # "X Y": where the pixel of that colour lies
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "position_picture.h"

using lumicrop::test::POSITION_PICTURE_MAX;

namespace {

int usage() {
    std::fprintf(stderr, "usage: position_picture WIDTH HEIGHT | position_picture --at R G B\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--at") == 0) {
        const std::uint32_t rgb = std::strtoul(argv[2], nullptr, 10) << 16 | std::strtoul(argv[3], nullptr, 10) << 8 |
                                  std::strtoul(argv[4], nullptr, 10);
        const auto at = lumicrop::test::position_of(rgb);
        std::printf("%d %d\n", at.x, at.y);
        return 0;
    }
    if (argc != 3) return usage();
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (width < 1 || height < 1 || width > POSITION_PICTURE_MAX || height > POSITION_PICTURE_MAX) return usage();
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = lumicrop::test::position_rgb(x, y);
            row[x * 3] = rgb >> 16 & 0xFF;
            row[x * 3 + 1] = rgb >> 8 & 0xFF;
            row[x * 3 + 2] = rgb & 0xFF;
        }
        if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
