// A held key's auto-repeat told from a new press. The X server repeats a held key as further presses:
// with XKB's detectable auto-repeat as presses alone, without it as a release and a press at the same
// moment. Only a press after a real release (or the first one) is a new press.
#pragma once

#include <cstdint>

namespace lumicrop::platform {

class HeldKey {
public:
    // The server's timestamps, in milliseconds.
    using Time = std::uint32_t;

    // Longer than any repeat delay in use (660 ms by default): a press later than this after the one before
    // while the key seems held is a new one, whose release went elsewhere (a grab of the whole keyboard by
    // another client, say).
    static constexpr Time REPEAT_GAP_MS = 5000;
    // The release and press of a classic repeat are stamped one after the other, up to a tick apart.
    static constexpr Time PAIR_GAP_MS = 1;

    // True for a new press; false for a repeat.
    bool press(Time time) {
        const bool repeat = (down_ && time - last_press_ <= REPEAT_GAP_MS) ||
                            (released_ && !down_ && time - last_release_ <= PAIR_GAP_MS);
        down_ = true;
        last_press_ = time;
        return !repeat;
    }

    void release(Time time) {
        down_ = false;
        released_ = true;
        last_release_ = time;
    }

    // The key is up for certain, or is another key now: the next press is new.
    void reset() { *this = HeldKey(); }

private:
    bool down_ = false;
    bool released_ = false;
    Time last_press_ = 0;
    Time last_release_ = 0;
};

}  // namespace lumicrop::platform
