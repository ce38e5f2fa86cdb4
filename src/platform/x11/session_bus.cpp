/*
 * Wraps one sd-bus connection for a poll loop: fd(), events() and deadline_usec() say what to wait
 * for, and process() then does the work. A null bus_ means there is no connection, and those four
 * then report nothing to do.
 */
#include "platform/x11/session_bus.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace lumicrop::platform {

std::string bus_error_text(const sd_bus_error* error, int r) {
    if (error && sd_bus_error_is_set(error))
        return std::string(error->name) + ": " + (error->message ? error->message : "");
    // sd-bus returns negative errno values, so an r of -2 yields the text for errno 2.
    return std::strerror(-r);
}

std::string reply_error_text(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, nullptr) ? bus_error_text(sd_bus_message_get_error(reply), 0)
                                                          : std::string();
}

SessionBus::~SessionBus() { close(); }

bool SessionBus::connect(std::string& error) {
    int r = sd_bus_open_user(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        error = "cannot connect to the session bus: " + bus_error_text(nullptr, r);
        return false;
    }
    return true;
}

void SessionBus::close() {
    // Flushing first sends messages still queued for writing, which closing alone would drop.
    if (bus_) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
}

int SessionBus::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

short SessionBus::events() const {
    int e = bus_ ? sd_bus_get_events(bus_) : 0;
    return static_cast<short>(e > 0 ? e : 0);
}

std::uint64_t SessionBus::deadline_usec() const {
    std::uint64_t usec = UINT64_MAX;
    if (bus_ && sd_bus_get_timeout(bus_, &usec) < 0) usec = UINT64_MAX;
    return usec;
}

bool SessionBus::process() {
    if (!bus_) return false;
    bool did = false;
    // Each call handles at most one step, so it repeats until 0; messages already read into
    // sd-bus's queue would not make the descriptor readable again.
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) did = true;
    if (r < 0) {
        // The bus went away (the session ends): without it there is no tray; the hotkey still works.
        if (log_) log_("session bus lost: " + bus_error_text(nullptr, r));
        sd_bus_close_unref(bus_);
        bus_ = nullptr;
        // Losing the bus counts as work done, so the loop goes round again before it polls and no
        // longer uses the old descriptor.
        return true;
    }
    return did;
}

}  // namespace lumicrop::platform
