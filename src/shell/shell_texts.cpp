#include "shell/shell_texts.h"

#include "core/identity.h"

namespace lumicrop {

std::string cut_utf16(std::string_view text, std::size_t units) {
    std::size_t pos = 0, used = 0;
    while (pos < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        // The lead byte alone gives the length; the bytes after it are not checked, so the input
        // has to be valid UTF-8.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t needs = length == 4 ? 2 : 1;
        // With units 2, "a" and then a four-byte character stops at "a", since 1 + 2 exceeds 2.
        // The second test drops a character whose last bytes are absent and keeps pos within the
        // text.
        if (used + needs > units || pos + length > text.size()) break;
        used += needs;
        pos += length;
    }
    return std::string(text.substr(0, pos));
}

namespace {

// Leads each tooltip, so a cut at the end loses the hotkey note first.
std::string app_line() { return std::string(APP_TITLE) + " v" + APP_VERSION + " by " + APP_AUTHOR; }

std::string with(std::string_view before, std::string_view value, std::string_view after) {
    return std::string(before) + std::string(value) + std::string(after);
}

}  // namespace

std::string tooltip_text(std::string_view hotkey) { return app_line() + "  (" + std::string(hotkey) + ")"; }
std::string tooltip_taken_text() { return app_line() + "  (快捷键被占用)"; }
std::string tooltip_unusable_text() { return app_line() + "  (快捷键无法识别)"; }
std::string tooltip_no_key_text() { return app_line() + "  (当前键盘布局无此快捷键)"; }

std::string showme_text(std::string_view hotkey) {
    return with("程序已在运行中：按 ", hotkey, " 截图，右键托盘图标可设置或退出。");
}
std::string ready_text(std::string_view hotkey) {
    return with("已就绪：按 ", hotkey, " 截图；右键托盘图标可设置或退出。");
}
std::string hotkey_unparsable_text(std::string_view hotkey) {
    return with("快捷键 ", hotkey, " 无法识别，请到设置里重设");
}
std::string hotkey_taken_text(std::string_view hotkey) {
    return with("快捷键 ", hotkey, " 已被其他程序占用，右键托盘图标可截图");
}
std::string hotkey_no_key_text(std::string_view hotkey) {
    return with("快捷键 ", hotkey, " 在当前键盘布局下没有对应按键，切回原布局即可恢复；右键托盘图标可截图");
}
std::string open_folder_failed_text(std::string_view folder) {
    return with("无法打开保存目录 ", folder, "，请检查是否装有文件管理器");
}
std::string autostart_config_unreadable_text(std::string_view config_file) {
    return with("无法读取配置文件 ", config_file, "，开机自启未更改，请修正该文件后重试");
}
std::string autostart_switched_text(bool on) { return with("开机自启已", on ? "开启" : "关闭", ""); }

std::string about_title() { return std::string("关于 ") + APP_TITLE; }

std::string about_text() {
    const std::string lines[] = {
        std::string(APP_TITLE) + " v" + APP_VERSION,
        "",
        std::string("作者: ") + APP_AUTHOR,
        "GitHub: https://github.com/vemko",
        "个人站: https://vemko.dev",
        "",
        "一键截图标注 · 双进程省内存架构 · 长截图拼接",
    };
    std::string text = lines[0];
    // The break goes before each later line, so none trails and empty entries become blank lines.
    for (std::size_t i = 1; i < std::size(lines); ++i) text += "\n" + lines[i];
    return text;
}

std::vector<platform::MenuItem> menu_items(bool autostart) {
    // clang-format off: one entry a line, in display order
    return {
        {"立即截图", ID_SHOT},
        {"设置...", ID_SETTINGS},
        {"打开保存目录", ID_FOLDER},
        {"开机自启", ID_AUTOSTART, /*checkable=*/true, /*checked=*/autostart},
        {"", 0, false, false, /*separator=*/true},
        {"关于", ID_ABOUT},
        {"退出", ID_EXIT},
    };
    // clang-format on
}

}  // namespace lumicrop
