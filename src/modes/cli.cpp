#include "modes/cli.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/local_time.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/replacing_file.h"
#include "image/png_encoder.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace lumicrop {

// `next` counts the arguments consumed so far, and success requires that it reach the end of
// `own`. For "region 0,0,90,50 -o a.png" it goes from 1 to 2 to 4, the size of `own`; one more
// word would make the result Usage.
CliArgs parse_cli_args(const std::vector<std::string>& argv) {
    auto cli = std::find(argv.begin() + std::min<std::size_t>(1, argv.size()), argv.end(), "--cli");
    std::vector<std::string> own;
    for (auto arg = cli == argv.end() ? cli : cli + 1; arg != argv.end(); ++arg) {
        const bool other_mode = *arg == "--bench" || *arg == "--capture" || *arg == "--settings";
        if (!other_mode) own.push_back(*arg);
    }
    // Returned on every rejection, so that a half-filled `args` never reaches the caller.
    const CliArgs usage;
    CliArgs args;
    std::size_t next = 1;
    if (own.empty()) return usage;
    if (own[0] == "full") {
        args.mode = CliArgs::Mode::Full;
    } else if (own[0] == "region") {
        if (own.size() < 2 || own[1] == "-o") return usage;
        args.mode = CliArgs::Mode::Region;
        args.region = own[next++];
    } else {
        return usage;
    }
    if (next < own.size()) {
        if (own[next] != "-o" || next + 1 >= own.size() || own[next + 1].empty()) return usage;
        args.output = own[next + 1];
        next += 2;
    }
    return next == own.size() ? args : usage;
}

bool is_png_name(std::string_view path) {
    constexpr std::string_view EXTENSION = ".png";
    // Without this check the subtraction below would wrap for a path shorter than four characters.
    if (path.size() < EXTENSION.size()) return false;
    const std::string_view tail = path.substr(path.size() - EXTENSION.size());
    return std::equal(tail.begin(), tail.end(), EXTENSION.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Blanks are dropped before the sign is read, so " -5 " gives -5, while "- 5", "+-5" and a lone
// sign give nullopt.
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
        // Capping at each digit keeps the product below about 10^16, so no number of digits can
        // overflow a long long. The loop still runs to the end, so a bad character after the cap
        // is rejected too.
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
        // Stops a fifth field before it is stored past the end of `values`: "1,2,3,4,5" and
        // "1,2,3,4," both end here.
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

// The corner is fixed first, then the size is cut to what remains to its right and below. On a
// 1920 x 1080 monitor at (0, 0), the region -50,1075,5000,3 becomes 0,1072,1920,8. A corner off
// the left edge moves without shortening the width.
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
    platform::write_stdout(line + platform::LINE_END);
    platform::exit_now(status);
}

[[noreturn]] void fail(std::string description) {
    // The reply is a single line, so line breaks inside a system message or a typed path become
    // spaces.
    std::replace_if(
        description.begin(), description.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    log("cli error: " + description);
    finish(1, "CLI_ERR " + description);
}

// Where the picture goes: the path given with -o, replaced whole; or the default name in `dir`, the
// first of its numbered names (`stem` + ".png", `stem` + "_2.png", ...) that no file has taken.
struct Target {
    std::string dir;
    std::string path;  // given, or the default's first name
    std::string stem;  // set for a default name
};

// Writes the PNG to the target, making the missing folders of its folder first, and sets `written_path`.
// A failure at any step leaves nothing behind: no file, no temporary file, no folder that was not there.
bool write_picture(const BgrxImage& image, const Target& target, std::string& written_path, std::string& error) {
    std::vector<std::string> created;
    bool written = false;
    {
        ReplacingFile file;
        ByteSink bytes = [&](const void* data, std::size_t size, std::string& err) {
            return file.write(data, size, err);
        };
        // A default name gets a number rather than replace a picture taken in the same second.
        auto commit = [&] {
            written_path = target.path;
            return target.stem.empty() ? file.commit(error) : file.commit_numbered(target.stem, written_path, error);
        };
        written = (target.dir.empty() || platform::make_dirs(target.dir, error, &created)) &&
                  file.open(target.path, error) && encode_png(image, bytes, error) && commit();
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

    if (args.output && !is_png_name(*args.output))
        fail("cannot write " + *args.output + ": the picture is written as PNG, so the name must end in .png");
    std::optional<RegionSpec> region;
    if (args.mode == CliArgs::Mode::Region) {
        region = parse_region(args.region);
        if (!region) fail("bad region '" + args.region + "': expected four integers x,y,w,h");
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
    Target target;
    if (args.output) {
        target.dir = platform::parent_path(*args.output);
        target.path = *args.output;
    } else {
        target.dir = platform::join_path(platform::home_dir(), "Desktop");
        target.stem = platform::join_path(target.dir, "截图_" + local_time_text(DEFAULT_FILENAME_PATTERN));
        target.path = numbered_png_name(target.stem, 1);
    }
    // The answer is one line, and so is the log's: a path with a line break in it would split both.
    if (target.path.find_first_of("\r\n") != std::string::npos)
        fail("cannot write " + target.path + ": a line break in the path would split the answer line");
    std::string path;
    if (!write_picture(image, target, path, error)) fail(error);
    std::string size = std::to_string(image.width()) + "x" + std::to_string(image.height());
    log(std::string("cli: ") + mode_name + " -> " + path + " (" + size + ")");
    finish(0, "CLI_OK " + path + " " + size);
}

}  // namespace lumicrop
