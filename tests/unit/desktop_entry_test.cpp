// The Linux pieces of the shell that need no desktop: the autostart entry's text and the icon file reader.
#include <gtest/gtest.h>

#include "platform/x11/desktop_entry.h"
#include "platform/x11/ico_file.h"

namespace lumicrop::platform {
namespace {

AutostartEntry entry_for(const std::string& exe, const std::string& icon = "/opt/g/icon.ico") {
    return {"Lumicrop", "Grablet", exe, icon, "截图工具"};
}

TEST(DesktopEntry, ExecRunsExactlyThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Inside the quotes ", `, $ and \ take a backslash; then every backslash is doubled and % is doubled.
    const Case cases[] = {
        {"/usr/bin/lumicrop", R"(Exec="/usr/bin/lumicrop")"},
        {"/home/a b/lumicrop", R"(Exec="/home/a b/lumicrop")"},
        {"/x/\"q\"/lumicrop", R"(Exec="/x/\\"q\\"/lumicrop")"},
        {"/x/$HOME/`id`/lumicrop", R"(Exec="/x/\\$HOME/\\`id\\`/lumicrop")"},
        {"/x/back\\slash", R"(Exec="/x/back\\\\slash")"},
        {"/x/100%/lumicrop", R"(Exec="/x/100%%/lumicrop")"},
        {"/x/中文/lumicrop", R"(Exec="/x/中文/lumicrop")"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = desktop_entry_text(entry_for(c.path));
        ASSERT_TRUE(text) << c.path;
        EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
        EXPECT_EQ(text->rfind("[Desktop Entry]\nType=Application\nName=Grablet\n", 0), 0u) << *text;
    }
}

// Like the session's other entries: a comment and the installed icon, its path as a string value.
TEST(DesktopEntry, IconAndComment) {
    struct Case {
        const char* icon;
        std::optional<std::string> line;  // none: no Icon line
    };
    const Case cases[] = {
        {"/opt/grablet/icon.ico", "Icon=/opt/grablet/icon.ico"},
        {"/opt/a\\b c/icon.ico", "Icon=/opt/a\\\\b c/icon.ico"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = desktop_entry_text(entry_for("/opt/grablet/lumicrop", c.icon));
        ASSERT_TRUE(text) << c.icon;
        EXPECT_NE(text->find("\nComment=截图工具\n"), std::string::npos) << *text;
        if (c.line)
            EXPECT_NE(text->find("\n" + *c.line + "\n"), std::string::npos) << *text;
        else
            EXPECT_EQ(text->find("Icon="), std::string::npos) << *text;
    }
}

TEST(DesktopEntry, PathsNoEntryCanHold) {
    for (const char* path : {"/x/new\nline/lumicrop", "/x/tab\there", "/x/\r"}) {
        EXPECT_FALSE(desktop_entry_text(entry_for(path))) << path;
        EXPECT_FALSE(desktop_entry_text(entry_for("/opt/lumicrop", path))) << path;
    }
}

// An icon file with one 32-bit image of `size` pixels whose top-left pixel is `corner` (B, G, R, A).
std::string icon_file(int size, std::array<unsigned char, 4> corner) {
    auto le = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    std::string bmp;
    le(bmp, 40, 4), le(bmp, size, 4), le(bmp, 2 * size, 4), le(bmp, 1, 2), le(bmp, 32, 2), le(bmp, 0, 4);
    bmp.append(20, '\0');
    std::string pixels(static_cast<std::size_t>(size * size * 4), '\x10');
    // Rows are stored bottom-up: the top-left pixel is the first of the last row.
    std::copy(corner.begin(), corner.end(), pixels.begin() + (size - 1) * size * 4);
    bmp += pixels;
    bmp.append(static_cast<std::size_t>((size + 31) / 32 * 4 * size), '\0');  // the mask
    std::string ico;
    le(ico, 0, 2), le(ico, 1, 2), le(ico, 1, 2);
    ico += static_cast<char>(size), ico += static_cast<char>(size), ico.append(2, '\0');
    le(ico, 1, 2), le(ico, 32, 2), le(ico, static_cast<std::uint32_t>(bmp.size()), 4), le(ico, 22, 4);
    return ico + bmp;
}

TEST(IcoFile, ReadsImagesAsArgbFromTheTop) {
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(read_ico(icon_file(16, {1, 2, 3, 200}), 128, images, error)) << error;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 16);
    ASSERT_EQ(images[0].argb.size(), 16u * 16 * 4);
    EXPECT_EQ((std::vector<std::uint8_t>(images[0].argb.begin(), images[0].argb.begin() + 4)),
              (std::vector<std::uint8_t>{200, 3, 2, 1}));
}

TEST(IcoFile, RefusesWhatIsNoUsableIcon) {
    const std::string good = icon_file(16, {0, 0, 0, 255});
    const std::string cases[] = {
        "",
        "not an icon at all",
        "\x89PNG\r\n\x1a\n",
        good.substr(0, 30),  // cut inside the image
        good.substr(0, 6),   // a directory that promises an entry it does not hold
    };
    for (const std::string& data : cases) {
        std::vector<IconImage> images;
        std::string error;
        EXPECT_FALSE(read_ico(data, 128, images, error)) << data.size();
        EXPECT_FALSE(error.empty());
    }
    std::vector<IconImage> images;
    std::string error;
    EXPECT_FALSE(read_ico(icon_file(32, {0, 0, 0, 255}), 16, images, error)) << "larger than asked for";
}

}  // namespace
}  // namespace lumicrop::platform
