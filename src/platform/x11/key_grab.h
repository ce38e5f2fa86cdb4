// A global hotkey on X11: a passive grab of the key on the root window, once for every combination of
// the lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that it works whatever locks are on. The key is
// found by its symbol in the current keyboard mapping, so the combination is remembered and grabbed again
// whenever the mapping changes (a layout switch, xdotool's scratch keys); a held key counts once.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/shell_window.h"
#include "platform/x11/held_key.h"

namespace lumicrop::platform {

class KeyGrab {
public:
    // Asks the server for detectable auto-repeat and for its keyboard changes (XKB), where it has XKB.
    KeyGrab(xcb_connection_t* conn, xcb_window_t root);

    // Grabs the Win32 modifier bits and virtual-key code, all or nothing, and remembers them as wanted
    // until ungrab(), whatever the outcome.
    HotkeyState grab(unsigned mods, unsigned vk);
    void ungrab();
    HotkeyState state() const { return state_; }

    // A key event of the connection: true for a new press of the hotkey; its repeats, its release and
    // other keys give false.
    bool key_event(const xcb_generic_event_t& event);

    // Whether an event says that the keyboard mapping changed: core MappingNotify, XKB's new-keyboard and
    // map notifies.
    bool is_mapping_change(const xcb_generic_event_t& event) const;
    // Then the wanted combination is looked up and grabbed again. The new state when it differs from the
    // one before; nothing when nothing is wanted or the state stayed.
    std::optional<HotkeyState> mapping_changed();

private:
    struct Modifiers {
        std::uint16_t alt = XCB_MOD_MASK_1, super = XCB_MOD_MASK_4, num_lock = 0, scroll_lock = 0;
    };
    Modifiers read_modifiers() const;
    xcb_keycode_t keycode_for(std::uint32_t keysym) const;
    std::vector<std::uint16_t> lock_variants() const;
    HotkeyState grab_now();
    void release_grabs();

    xcb_connection_t* conn_;
    xcb_window_t root_;
    std::uint8_t xkb_event_ = 0;  // the first event number of XKB; 0 without it
    bool wanted_ = false;
    unsigned win_mods_ = 0, vk_ = 0;
    HotkeyState state_ = HotkeyState::NoSuchKey;
    Modifiers modifiers_;
    xcb_keycode_t keycode_ = 0;     // while grabbed
    std::uint16_t state_bits_ = 0;  // the X modifier bits of the combination
    HeldKey held_;
    xcb_keycode_t held_code_ = 0;  // the key that held_ follows, also between grabs
};

}  // namespace lumicrop::platform
