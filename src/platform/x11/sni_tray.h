// The tray icon as a StatusNotifierItem on the session bus, its menu as com.canonical.dbusmenu, and
// balloons as desktop notifications: the Linux forms of the Win32 notification area.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_window.h"
#include "platform/x11/ico_file.h"

namespace lumicrop::platform {

struct SniCallbacks {
    // Posts a window message to the shell window (clicks, menu commands, "taskbar created").
    std::function<void(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)> post;
    std::function<std::vector<MenuItem>()> menu;
    std::function<void(std::string_view)> log;
};

class SniTray {
public:
    // `title` names the item and the notifications' sender.
    SniTray(SniCallbacks callbacks, unsigned taskbar_created_msg, std::string title);
    ~SniTray();
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    // Connects to the session bus and watches for tray hosts. False with `error` without a bus.
    bool connect(std::string& error);

    // For the message loop: the descriptor to poll, its events, the deadline (CLOCK_MONOTONIC µs,
    // UINT64_MAX for none), and the work to do when it is due or ready.
    int fd() const;
    short events() const;
    std::uint64_t deadline_usec() const;
    // Handles what has arrived; true when anything was done.
    bool process();

    // The icon's clicks are posted as `callback_msg` with `uid`; `images` empty: a themed application icon.
    void set_icon(unsigned uid, unsigned callback_msg, std::vector<IconImage> images);
    bool add(const std::string& tip, std::string& error);
    void set_tip(const std::string& tip);
    void remove();
    void notify(const std::string& title, const std::string& text, bool until_dismissed);
    // Tells the host when the menu's entries differ from what it last read.
    void refresh_menu();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumicrop::platform
