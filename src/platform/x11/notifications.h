// Desktop notifications (org.freedesktop.Notifications on the session bus): the Linux form of the tray's
// balloons and of the About box.
#pragma once

#include <memory>
#include <string>

#include "platform/x11/session_bus.h"

namespace lumicrop::platform {

class Notifications {
public:
    // `app_name` names the sender of every notification.
    Notifications(SessionBus& bus, std::string app_name, SessionBus::Log log);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // A balloon: it replaces the balloon before it and expires as the server decides. `until_dismissed`:
    // a notification of its own that stays until the user dismisses it (the About box). Sent without
    // waiting; a failure is logged when the answer comes.
    void notify(const std::string& title, const std::string& text, bool until_dismissed);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumicrop::platform
