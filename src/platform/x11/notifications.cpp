// org.freedesktop.Notifications over sd-bus: Notify calls made without waiting, their answers read in the
// shell's loop (the id of the last balloon, which the next one replaces).
#include "platform/x11/notifications.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace lumicrop::platform {

// What the reply callbacks need after notify() has returned. Its address travels with each call as
// userdata, so it has to stay alive and in place while answers are pending.
struct Notifications::State {
    SessionBus& bus;
    std::string app_name;
    SessionBus::Log log;
    std::uint32_t last_balloon = 0;

    State(SessionBus& b, std::string name, SessionBus::Log l) : bus(b), app_name(std::move(name)), log(std::move(l)) {}
    void say(const std::string& line) {
        // The log is optional; calling an empty std::function would throw.
        if (log) log(line);
    }
};

namespace {

using State = Notifications::State;

State* state_of(void* userdata) { return static_cast<State*>(userdata); }

// Keeps the id the server gave, for the next balloon to pass as the one it replaces. An error
// answer is logged and leaves the earlier id as it was.
int on_balloon_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    std::uint32_t id = 0;
    if (const std::string error = reply_error_text(m); !error.empty())
        s.say("notification not shown: " + error);
    else if (sd_bus_message_read(m, "u", &id) >= 0)
        s.last_balloon = id;
    return 0;
}

// The id is deliberately not stored: otherwise the next balloon would replace the About text.
int on_about_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (const std::string error = reply_error_text(m); !error.empty())
        state_of(userdata)->say("notification not shown: " + error);
    return 0;
}

}  // namespace

Notifications::Notifications(SessionBus& bus, std::string app_name, SessionBus::Log log)
    : state_(std::make_unique<State>(bus, std::move(app_name), std::move(log))) {}

Notifications::~Notifications() = default;

void Notifications::notify(const std::string& title, const std::string& text, bool until_dismissed) {
    State& s = *state_;
    sd_bus* bus = s.bus.get();
    if (!bus) {
        s.say("notification not shown: no session bus");
        return;
    }
    // A balloon replaces the one before it, as on Windows; the About text stands on its own.
    const std::uint32_t replaces = until_dismissed ? 0 : s.last_balloon;
    // In this protocol an expiry of 0 means never and -1 leaves it to the server, while a replaced
    // id of 0 asks for a new notification.
    const std::int32_t expire = until_dismissed ? 0 : -1;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    // Each step runs only if the one before succeeded, so r keeps the first failure. The two zeros
    // in the arguments are the element counts of the empty actions array and hints dictionary.
    if (r >= 0)
        r = sd_bus_message_append(call, "susssasa{sv}i", s.app_name.c_str(), replaces, "", title.c_str(), text.c_str(),
                                  0, 0, expire);
    if (r >= 0)
        r = sd_bus_call_async(bus, nullptr, call, until_dismissed ? on_about_reply : on_balloon_reply, &s,
                              BUS_CALL_TIMEOUT_USEC);
    // Drops this function's own reference; the pending call keeps what it needs, and null is
    // accepted when no message was created.
    sd_bus_message_unref(call);
    // Covers only failures to build or queue the call; a refusal by the server reaches the
    // callbacks.
    if (r < 0) s.say("notification not shown: " + bus_error_text(nullptr, r));
}

}  // namespace lumicrop::platform
