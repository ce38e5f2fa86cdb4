#include "modes/cli.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/local_time.h"
#include "core/log.h"
#include "image/png_encoder.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace lumicrop {

CliArgs parse_cli_args(const std::vector<std::string>& argv) {
    CliArgs args;
    auto cli = std::find(argv.begin() + std::min<std::size_t>(1, argv.size()), argv.end(), "--cli");
    std::vector<std::string> own(cli == argv.end() ? cli : cli + 1, argv.end());
    std::string mode = own.empty() ? std::string() : own[0];
    if (mode == "full") args.mode = CliArgs::Mode::Full;
    if (mode == "region") args.mode = CliArgs::Mode::Region;
    if (own.size() > 1) args.region = own[1];
    auto o = std::find(own.begin(), own.end(), "-o");
    if (o != own.end() && o + 1 != own.end() && !(o + 1)->empty()) args.output = *(o + 1);
    return args;
}

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::optional<long long> parse_integer(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(REGION_VALUE_LIMIT, value * 10 + (c - '0'));
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<RegionSpec> parse_region(std::string_view text) {
    long long values[4];
    int count = 0;
    while (true) {
        std::size_t comma = text.find(',');
        if (count == 4) return std::nullopt;
        auto value = parse_integer(text.substr(0, comma));
        if (!value) return std::nullopt;
        values[count++] = *value;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (count != 4) return std::nullopt;
    return RegionSpec{values[0], values[1], values[2], values[3]};
}

Rect clamp_region(const RegionSpec& r, const Rect& m) {
    const long long L = m.left, T = m.top, W = m.width, H = m.height;
    long long x = std::max(L, std::min(r.x, L + W - 8));
    long long y = std::max(T, std::min(r.y, T + H - 8));
    long long w = std::max(8LL, std::min(r.w, L + W - x));
    long long h = std::max(8LL, std::min(r.h, T + H - y));
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

namespace {

[[noreturn]] void finish(int status, const std::string& line) {
    platform::write_stdout(line + "\r\n");
    platform::exit_now(status);
}

[[noreturn]] void fail(std::string description) {
    std::replace_if(
        description.begin(), description.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    log("cli error: " + description);
    finish(1, "CLI_ERR " + description);
}

// Writes the PNG to `path`, making the missing folders of `dir` first. A failure at any step leaves
// nothing behind: no file, no temporary file, no folder that was not there before.
bool write_picture(const BgrxImage& image, const std::string& dir, const std::string& path, std::string& error) {
    std::vector<std::string> created;
    bool written = false;
    {
        platform::ReplacingFile file;
        ByteSink bytes = [&](const void* data, std::size_t size, std::string& err) {
            return file.write(data, size, err);
        };
        written = (dir.empty() || platform::make_dirs(dir, error, &created)) && file.open(path, error) &&
                  encode_png(image, bytes, error) && file.commit(error);
    }
    if (!written)
        for (auto folder = created.rbegin(); folder != created.rend(); ++folder) platform::remove_empty_dir(*folder);
    return written;
}

}  // namespace

int run_cli() {
    platform::connect_standard_output();
    CliArgs args = parse_cli_args(platform::command_line());
    if (args.mode == CliArgs::Mode::Usage) finish(2, CLI_USAGE);
    const char* mode_name = args.mode == CliArgs::Mode::Full ? "full" : "region";

    std::optional<RegionSpec> region;
    if (args.mode == CliArgs::Mode::Region) {
        if (!args.region) fail("region needs x,y,w,h");
        region = parse_region(*args.region);
        if (!region) fail("bad region '" + *args.region + "': expected four integers x,y,w,h");
    }

    // The grab comes first: nothing is written before there is a picture.
    std::string error;
    BgrxImage image;
    {
        std::unique_ptr<platform::ScreenGrabber> grabber = platform::open_screen_grabber(error);
        if (!grabber) fail(error);
        Rect monitor = grabber->primary_monitor();
        Rect area = region ? clamp_region(*region, monitor) : monitor;
        if (!grabber->grab(area, image, error)) fail(error);
    }

    // The default name takes the time after the grab.
    std::string dir =
        args.output ? platform::parent_path(*args.output) : platform::join_path(platform::home_dir(), "Desktop");
    std::string path = args.output
                           ? *args.output
                           : platform::join_path(dir, "截图_" + local_time_text(DEFAULT_FILENAME_PATTERN) + ".png");
    if (!write_picture(image, dir, path, error)) fail(error);
    std::string size = std::to_string(image.width()) + "x" + std::to_string(image.height());
    log(std::string("cli: ") + mode_name + " -> " + path + " (" + size + ")");
    finish(0, "CLI_OK " + path + " " + size);
}

}  // namespace lumicrop
