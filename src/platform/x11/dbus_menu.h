// The tray menu on the session bus as com.canonical.dbusmenu: the tray host reads it and draws it
// itself; a click on an entry comes back as its command.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/shell_window.h"
#include "platform/x11/session_bus.h"

namespace lumicrop::platform {

class DbusMenu {
public:
    // The object path the tray item names as its Menu.
    static constexpr char PATH[] = "/MenuBar";

    struct Callbacks {
        // The menu as it should look now, read whenever the host asks for it.
        std::function<std::vector<MenuItem>()> items;
        // A click on an entry, with the entry's id.
        std::function<void(unsigned id)> command;
    };

    DbusMenu(SessionBus& bus, Callbacks callbacks);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Exports the menu on the bus; a negative errno on failure.
    int publish();
    // The host is told to read the menu again when `items` differ from what it was last given.
    void update(std::vector<MenuItem> items);
    // The same with the menu as it is now.
    void refresh();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumicrop::platform
