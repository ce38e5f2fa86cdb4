#include <gtest/gtest.h>

#include "shell/shell_texts.h"

namespace lumicrop {
namespace {

TEST(ShellTexts, CutToUtf16Units) {
    struct Case {
        const char* text;
        std::size_t units;
        const char* expected;
    };
    const Case cases[] = {
        {"Ctrl+Alt+A", 127, "Ctrl+Alt+A"},
        {"Ctrl+Alt+A", 4, "Ctrl"},
        {"截图工具", 3, "截图工"},  // three bytes each, one unit each
        {"a😀b", 2, "a"},            // the emoji takes two units: it goes whole or not at all
        {"a😀b", 3, "a😀"},
        {"😀", 1, ""},
        {"", 5, ""},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_utf16(c.text, c.units), c.expected) << c.text << " / " << c.units;
}

TEST(ShellTexts, FieldsAreCutAtTheirRoom) {
    // A hotkey text long enough to overflow every field.
    const std::string hotkey(300, 'K');
    EXPECT_EQ(cut_utf16(tooltip_text(hotkey), TIP_UNITS).size(), 127u);
    // Ten units before the hotkey (nine characters and a blank), so 245 of its letters fit.
    EXPECT_EQ(cut_utf16(showme_text(hotkey), BALLOON_TEXT_UNITS), "程序已在运行中：按 " + std::string(245, 'K'));
    EXPECT_EQ(cut_utf16(std::string(100, 'T'), BALLOON_TITLE_UNITS).size(), 63u);
}

// What the tray shows under the pointer: the program, its version and maker, and the hotkey to press.
TEST(ShellTexts, Tooltips) {
    EXPECT_EQ(tooltip_text("Ctrl+Alt+A"), "Grablet v1.10.1 by vemko  (Ctrl+Alt+A)");
    EXPECT_EQ(tooltip_text("Shift+F5"), "Grablet v1.10.1 by vemko  (Shift+F5)");
    EXPECT_EQ(tooltip_taken_text(), "Grablet v1.10.1 by vemko  (快捷键被占用)");
}

TEST(ShellTexts, MenuInDisplayOrder) {
    for (bool autostart : {false, true}) {
        std::vector<platform::MenuItem> items = menu_items(autostart);
        ASSERT_EQ(items.size(), 7u);
        const char* texts[] = {"立即截图", "设置...", "打开保存目录", "开机自启", "", "关于", "退出"};
        const unsigned ids[] = {ID_SHOT, ID_SETTINGS, ID_FOLDER, ID_AUTOSTART, 0, ID_ABOUT, ID_EXIT};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].text, texts[i]);
            EXPECT_EQ(items[i].id, ids[i]);
            EXPECT_EQ(items[i].separator, i == 4);
            EXPECT_EQ(items[i].checked, i == 3 && autostart);
        }
    }
}

TEST(ShellTexts, About) {
    std::string text = about_text();
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Grablet v1.10.1");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "作者: vemko");
    EXPECT_EQ(lines[3].rfind("GitHub: https://", 0), 0u);
    EXPECT_EQ(lines[4].rfind("个人站: https://", 0), 0u);
    EXPECT_EQ(lines[5], "");
    // Three segments, the middle one fixed.
    std::size_t first = lines[6].find(" · "), second = lines[6].find(" · ", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(lines[6].substr(first + 4, second - first - 4), "双进程省内存架构");
    EXPECT_EQ(about_title(), "关于 Grablet");
}

}  // namespace
}  // namespace lumicrop
