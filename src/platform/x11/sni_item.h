// The tray icon as a StatusNotifierItem on the session bus: its image, tooltip and title, its
// registration with the StatusNotifierWatcher, and what the tray host reports (clicks, a host that
// appears). The Linux form of the Win32 notification-area icon; its menu is DbusMenu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/ico_file.h"
#include "platform/x11/session_bus.h"

namespace lumicrop::platform {

class SniItem {
public:
    enum class Event {
        Activated,      // Activate: a left click
        MenuRequested,  // ContextMenu
        HostAppeared,   // a watcher took its name, or a host registered with it: the icon must be added again
    };
    struct Callbacks {
        // Called from inside the bus's processing: the receiver should only note the event.
        std::function<void(Event)> event;
        SessionBus::Log log;
    };

    // `title` names the item; `menu_path` is the object path of its menu.
    SniItem(SessionBus& bus, std::string title, const char* menu_path, Callbacks callbacks);
    ~SniItem();
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    // Exports the item on the bus; then watches for watchers and hosts. Negative errnos on failure.
    int publish();
    int watch_hosts();

    // `images` empty: a themed application icon.
    void set_images(std::vector<IconImage> images);
    // Registers the item with the watcher, showing `tip`. False with `error` when there is no watcher
    // (the failed NIM_ADD) or the registration cannot be sent.
    bool add(const std::string& tip, std::string& error);
    void set_tip(const std::string& tip);
    void remove();
    // Whether the item is registered (and its bus still there).
    bool registered() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumicrop::platform
