// Desktop notifications (org.freedesktop.Notifications on the session bus): the Linux form of the tray's
// balloons and of the About box.
#pragma once

#include <memory>
#include <string>

#include "platform/shell_window.h"
#include "platform/x11/session_bus.h"

namespace lumicrop::platform {

class Notifications {
public:
    // `app_name` names the sender of every notification.
    Notifications(SessionBus& bus, std::string app_name, SessionBus::Log log);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // A balloon. It replaces the last balloon of its kind only: news replaces news and expires as the
    // server decides; a warning replaces a warning, is sent as critical and never expires, so it stays
    // until the user dismisses it. Sent without waiting; a failure is logged when the answer comes.
    void balloon(const std::string& title, const std::string& text, BalloonKind kind);
    // A notification of its own that stays until the user dismisses it (the About box).
    void standing(const std::string& title, const std::string& text);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumicrop::platform
