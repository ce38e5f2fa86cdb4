// The shell window's events, all heard and ignored: test programs override the few they listen for.
#pragma once

#include <string_view>
#include <vector>

#include "platform/shell_window.h"

struct QuietShellEvents : lumicrop::platform::ShellEvents {
    void hotkey_pressed() override {}
    void hotkey_state_changed(lumicrop::platform::HotkeyState) override {}
    void tray_activated() override {}
    void tray_menu_requested() override {}
    void menu_command(unsigned) override {}
    void reload_requested() override {}
    void show_me() override {}
    void tray_host_restarted() override {}
    void timer(unsigned) override {}
    void destroyed() override {}
    std::vector<lumicrop::platform::MenuItem> menu() override { return {}; }
    void log(std::string_view) override {}
};
