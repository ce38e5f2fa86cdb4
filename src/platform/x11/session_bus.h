// The shell's one connection to the session D-Bus, which the tray item, its menu and the notifications
// share, and the loop's part in it (descriptor, deadline, processing).
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumicrop::platform {

// How long a call to another program on the bus may take before it counts as failed: a peer that hangs
// must not hang the shell.
inline constexpr std::uint64_t BUS_CALL_TIMEOUT_USEC = 5'000'000;

// The text of a bus error, or of the negative errno `r` when there is none.
std::string bus_error_text(const sd_bus_error* error, int r);
// The text of the error that a method's reply carries; empty when the call succeeded.
std::string reply_error_text(sd_bus_message* reply);

class SessionBus {
public:
    using Log = std::function<void(std::string_view)>;

    explicit SessionBus(Log log) : log_(std::move(log)) {}
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Connects to the user's session bus. False with `error` without one.
    bool connect(std::string& error);
    // Closes the connection (a failed set-up); everything exported on it goes with it.
    void close();
    // The connection; null when there is none, or no more (the bus went away).
    sd_bus* get() const { return bus_; }

    // For the loop: the descriptor to poll (-1: none), its events, the deadline (CLOCK_MONOTONIC µs,
    // UINT64_MAX for none), and the work to do when it is due or ready: true when anything was done.
    // When the bus goes away the connection is dropped, with a line in the log.
    int fd() const;
    short events() const;
    std::uint64_t deadline_usec() const;
    bool process();

private:
    Log log_;
    sd_bus* bus_ = nullptr;
};

}  // namespace lumicrop::platform
