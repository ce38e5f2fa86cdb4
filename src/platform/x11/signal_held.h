// Holds back a signal that a failed call would raise, so that the call fails with its error instead of
// ending the process: SIGPIPE (a pipe whose reader has gone: EPIPE) or SIGXFSZ (a file beyond the size
// limit: EFBIG). The signal is blocked on this thread while a SignalHeld lives, and one raised meanwhile
// is taken back before the mask is restored.
#pragma once

#include <signal.h>

namespace lumicrop::platform {

class SignalHeld {
public:
    explicit SignalHeld(int signo) : signo_(signo) {
        sigemptyset(&held_);
        sigaddset(&held_, signo);
        pthread_sigmask(SIG_BLOCK, &held_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, signo) == 1;
    }
    ~SignalHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, signo_) == 1) {
            const timespec now{};
            sigtimedwait(&held_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SignalHeld(const SignalHeld&) = delete;
    SignalHeld& operator=(const SignalHeld&) = delete;

private:
    int signo_;
    sigset_t held_;
    sigset_t saved_;
    bool was_pending_ = false;
};

}  // namespace lumicrop::platform
