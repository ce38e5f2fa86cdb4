// A global hotkey on X11: a passive grab of the key on the root window, once for every combination of
// the lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that it works whatever locks are on.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace lumicrop::platform {

class KeyGrab {
public:
    KeyGrab(xcb_connection_t* conn, xcb_window_t root) : conn_(conn), root_(root) {}

    // Grabs the Win32 modifier bits and virtual-key code; all or nothing. False when the key has no
    // keycode or another client holds the combination (BadAccess).
    bool grab(unsigned mods, unsigned vk);
    void ungrab();
    bool grabbed() const { return keycode_ != 0; }

    // Whether a key press is the grabbed combination, whatever locks are on.
    bool matches(const xcb_key_press_event_t& event) const;

    // After the keyboard mapping changed: the keycode and modifier bits are looked up and grabbed again.
    // False when the grab that was held is now lost.
    bool mapping_changed();

private:
    struct Modifiers {
        std::uint16_t alt = XCB_MOD_MASK_1, super = XCB_MOD_MASK_4, num_lock = 0, scroll_lock = 0;
    };
    Modifiers read_modifiers() const;
    xcb_keycode_t keycode_for(std::uint32_t keysym) const;
    std::vector<std::uint16_t> lock_variants() const;
    bool grab_now();

    xcb_connection_t* conn_;
    xcb_window_t root_;
    unsigned win_mods_ = 0, vk_ = 0;
    Modifiers modifiers_;
    xcb_keycode_t keycode_ = 0;
    std::uint16_t state_ = 0;  // the X modifier bits of the combination
};

}  // namespace lumicrop::platform
