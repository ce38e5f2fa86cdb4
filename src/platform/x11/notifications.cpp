// org.freedesktop.Notifications over sd-bus: Notify calls made without waiting, their answers read in the
// shell's loop (the id of the last balloon of each kind, which the next one of that kind replaces).
#include "platform/x11/notifications.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace lumicrop::platform {

namespace {

// The urgency hint's levels, and the expiry that the server chooses or none.
constexpr std::uint8_t URGENCY_NORMAL = 1;
constexpr std::uint8_t URGENCY_CRITICAL = 2;
constexpr std::int32_t EXPIRES_AS_SERVER_DECIDES = -1;
constexpr std::int32_t EXPIRES_NEVER = 0;

}  // namespace

struct Notifications::State {
    // The balloons of one kind: the last one shown, which the next one replaces. Its id comes with the
    // answer, so a balloon asked for before that waits for it (only the newest one: it would replace the
    // others at once), or it would stand beside the last one instead of replacing it.
    struct Slot {
        State* state;
        std::uint8_t urgency;
        std::int32_t expire;
        std::uint32_t last = 0;
        bool answer_due = false;
        std::optional<std::pair<std::string, std::string>> next = std::nullopt;  // title and text
    };

    SessionBus& bus;
    std::string app_name;
    SessionBus::Log log;
    Slot news{this, URGENCY_NORMAL, EXPIRES_AS_SERVER_DECIDES};
    Slot warnings{this, URGENCY_CRITICAL, EXPIRES_NEVER};

    State(SessionBus& b, std::string name, SessionBus::Log l) : bus(b), app_name(std::move(name)), log(std::move(l)) {}
    void say(const std::string& line) {
        // The log is optional; calling an empty std::function would throw.
        if (log) log(line);
    }

    // One Notify call; the answer goes to `slot` (none for a notification that replaces nothing later).
    // False when it could not be sent.
    bool notify(const std::string& title, const std::string& text, Slot* slot, std::uint8_t urgency,
                std::int32_t expire);
    void balloon(Slot& slot, const std::string& title, const std::string& text) {
        if (slot.answer_due) {
            slot.next.emplace(title, text);
            return;
        }
        slot.answer_due = notify(title, text, &slot, slot.urgency, slot.expire);
    }
};

namespace {

using State = Notifications::State;

int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* slot = static_cast<State::Slot*>(userdata);
    std::uint32_t id = 0;
    if (const std::string error = reply_error_text(m); !error.empty())
        slot->state->say("notification not shown: " + error);
    else if (sd_bus_message_read(m, "u", &id) >= 0)
        slot->last = id;
    slot->answer_due = false;
    if (auto waiting = std::exchange(slot->next, std::nullopt))
        slot->state->balloon(*slot, waiting->first, waiting->second);
    return 0;
}

int on_standing_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (const std::string error = reply_error_text(m); !error.empty())
        static_cast<State*>(userdata)->say("notification not shown: " + error);
    return 0;
}

}  // namespace

bool State::notify(const std::string& title, const std::string& text, Slot* slot, std::uint8_t urgency,
                   std::int32_t expire) {
    sd_bus* b = bus.get();
    if (!b) {
        say("notification not shown: no session bus");
        return false;
    }
    const std::uint32_t replaces = slot ? slot->last : 0;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(b, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
    // No actions; one hint, the urgency.
    if (r >= 0)
        r = sd_bus_message_append(call, "susssasa{sv}i", app_name.c_str(), replaces, "", title.c_str(), text.c_str(), 0,
                                  1, "urgency", "y", urgency, expire);
    if (r >= 0)
        r = slot ? sd_bus_call_async(b, nullptr, call, on_reply, slot, BUS_CALL_TIMEOUT_USEC)
                 : sd_bus_call_async(b, nullptr, call, on_standing_reply, this, BUS_CALL_TIMEOUT_USEC);
    sd_bus_message_unref(call);
    if (r < 0) say("notification not shown: " + bus_error_text(nullptr, r));
    return r >= 0;
}

Notifications::Notifications(SessionBus& bus, std::string app_name, SessionBus::Log log)
    : state_(std::make_unique<State>(bus, std::move(app_name), std::move(log))) {}

Notifications::~Notifications() = default;

// A warning is critical: servers keep those on screen until dismissed whatever their expiry rules (some
// ignore the expiry asked for), and the expiry asked for is none as well.
void Notifications::balloon(const std::string& title, const std::string& text, BalloonKind kind) {
    State& s = *state_;
    s.balloon(kind == BalloonKind::Warning ? s.warnings : s.news, title, text);
}

void Notifications::standing(const std::string& title, const std::string& text) {
    state_->notify(title, text, nullptr, URGENCY_NORMAL, EXPIRES_NEVER);
}

}  // namespace lumicrop::platform
