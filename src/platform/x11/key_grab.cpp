#include "platform/x11/key_grab.h"

// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

// Win32 modifier bits, as the hotkey codec gives them.
constexpr unsigned MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4, MOD_WIN = 8;

// Keysyms (X11/keysymdef.h).
constexpr std::uint32_t XK_F1 = 0xffbe, XK_ALT_L = 0xffe9, XK_ALT_R = 0xffea, XK_SUPER_L = 0xffeb, XK_SUPER_R = 0xffec,
                        XK_NUM_LOCK = 0xff7f, XK_SCROLL_LOCK = 0xff14;

// The keysym of a Win32 virtual-key code of the hotkey codec: letters (lower case, as the keyboard's
// first column holds them), main-row digits, F1-F12.
std::uint32_t keysym_of(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9') return vk;
    // F1 to F12 are consecutive in both numberings: 0x7B gives 0xffbe + 11 = 0xffc9, which is F12.
    if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + (vk - 0x70);
    return 0;
}

}  // namespace

// Both requests go out before either answer is awaited, which saves a round trip. If either answer
// is missing, the defaults stand: Alt on Mod1, Super on Mod4, no lock bits.
KeyGrab::Modifiers KeyGrab::read_modifiers() const {
    Modifiers found;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    auto map_cookie = xcb_get_modifier_mapping(conn_);
    auto keys_cookie = xcb_get_keyboard_mapping(conn_, setup->min_keycode,
                                                static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    XcbReply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(conn_, map_cookie, nullptr));
    XcbReply<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(conn_, keys_cookie, nullptr));
    if (!map || !keys) return found;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    const int per_code = keys->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(keys.get());
    auto has = [&](xcb_keycode_t code, std::uint32_t sym1, std::uint32_t sym2) {
        // Unused slots of the modifier map hold keycode 0, which would make the index below
        // negative.
        if (code < setup->min_keycode) return false;
        for (int i = 0; i < per_code; ++i) {
            // The table is flat, per_code entries for each keycode: with min_keycode 8 and 7
            // entries per code, keycode 64 starts at (64 - 8) * 7 = 392.
            int at = (code - setup->min_keycode) * per_code + i;
            if (at < count && (syms[at] == sym1 || syms[at] == sym2)) return true;
        }
        return false;
    };
    // Zeros instead of the defaults, so that "not found yet" can be told apart; for Alt and Super
    // the first modifier found wins.
    Modifiers lookup{0, 0, 0, 0};
    // Modifiers 3 to 7 (Mod1 to Mod5) are the ones whose meaning the mapping decides.
    for (int mod = 3; mod < 8; ++mod) {
        for (int i = 0; i < map->keycodes_per_modifier; ++i) {
            xcb_keycode_t code = codes[mod * map->keycodes_per_modifier + i];
            // Row 3 of the map gives 1 << 3 = 8, the Mod1 mask; row 6 gives 64, the Mod4 mask.
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << mod);
            if (has(code, XK_ALT_L, XK_ALT_R) && !lookup.alt) lookup.alt = bit;
            if (has(code, XK_SUPER_L, XK_SUPER_R) && !lookup.super) lookup.super = bit;
            if (has(code, XK_NUM_LOCK, XK_NUM_LOCK)) lookup.num_lock = bit;
            if (has(code, XK_SCROLL_LOCK, XK_SCROLL_LOCK)) lookup.scroll_lock = bit;
        }
    }
    if (lookup.alt) found.alt = lookup.alt;
    if (lookup.super) found.super = lookup.super;
    found.num_lock = lookup.num_lock;
    found.scroll_lock = lookup.scroll_lock;
    return found;
}

xcb_keycode_t KeyGrab::keycode_for(std::uint32_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(
        conn_,
        xcb_get_keyboard_mapping(conn_, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    // Keysym 0 also fills the empty places of the table, so a search for it could return an
    // unrelated key.
    if (!keys || keysym == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    const int per_code = keys->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(keys.get());
    // The first column is the key unshifted; a key found only in another column comes second.
    for (int column = 0; column < per_code; ++column)
        for (int at = column; at < count; at += per_code)
            if (syms[at] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + at / per_code);
    return 0;
}

// A grab matches its modifiers exactly, so each state of the locks needs its own. Caps Lock (2)
// with Num Lock on Mod2 (16) gives 0, 2, 16 and 18; a separate Scroll Lock bit doubles that to
// eight.
std::vector<std::uint16_t> KeyGrab::lock_variants() const {
    std::vector<std::uint16_t> locks{XCB_MOD_MASK_LOCK};
    if (modifiers_.num_lock) locks.push_back(modifiers_.num_lock);
    // Two locks on one modifier count once, or the same variants would be listed twice.
    if (modifiers_.scroll_lock && modifiers_.scroll_lock != modifiers_.num_lock)
        locks.push_back(modifiers_.scroll_lock);
    std::vector<std::uint16_t> variants;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        std::uint16_t bits = 0;
        for (std::size_t i = 0; i < locks.size(); ++i)
            if (subset & (1u << i)) bits |= locks[i];
        variants.push_back(bits);
    }
    return variants;
}

KeyGrab::KeyGrab(xcb_connection_t* conn, xcb_window_t root) : conn_(conn), root_(root) {
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(conn_, &xcb_xkb_id);
    if (!xkb || !xkb->present) return;
    XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        conn_, xcb_xkb_use_extension(conn_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported) return;
    xkb_event_ = xkb->first_event;
    // A held key then repeats as presses alone; where the server does not grant it, as release and press
    // pairs. HeldKey tells both from a new press, so the answer is not needed.
    constexpr std::uint32_t repeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_discard_reply(conn_,
                      xcb_xkb_per_client_flags(conn_, XCB_XKB_ID_USE_CORE_KBD, repeat, repeat, 0, 0, 0).sequence);
    // A client that uses XKB no longer hears of a new keyboard (setxkbmap) through the core MappingNotify.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    constexpr std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    xcb_xkb_select_events_aux(conn_, XCB_XKB_ID_USE_CORE_KBD,
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0, 0, parts,
                              parts, &details);
    xcb_flush(conn_);
}

HotkeyState KeyGrab::grab(unsigned mods, unsigned vk) {
    ungrab();
    wanted_ = true;
    win_mods_ = mods;
    vk_ = vk;
    return grab_now();
}

HotkeyState KeyGrab::grab_now() {
    modifiers_ = read_modifiers();
    const xcb_keycode_t code = keycode_for(keysym_of(vk_));
    if (code == 0) return state_ = HotkeyState::NoSuchKey;
    std::uint16_t bits = 0;
    if (win_mods_ & MOD_CONTROL) bits |= XCB_MOD_MASK_CONTROL;
    if (win_mods_ & MOD_SHIFT) bits |= XCB_MOD_MASK_SHIFT;
    if (win_mods_ & MOD_ALT) bits |= modifiers_.alt;
    if (win_mods_ & MOD_WIN) bits |= modifiers_.super;
    // Every request first, then every answer: one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t locks : lock_variants())
        cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(bits | locks), code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool all = true;
    for (auto cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(conn_, cookie));
        if (error) all = false;  // BadAccess: another client holds this combination
    }
    if (code != held_code_) held_.reset();  // another key: its state says nothing of this one's
    held_code_ = code;
    keycode_ = code;
    state_bits_ = bits;
    if (!all) {
        release_grabs();  // what was had is given back: the hotkey is all or nothing
        return state_ = HotkeyState::Taken;
    }
    return state_ = HotkeyState::Registered;
}

void KeyGrab::release_grabs() {
    if (keycode_ == 0) return;
    for (std::uint16_t locks : lock_variants())
        xcb_ungrab_key(conn_, keycode_, root_, static_cast<std::uint16_t>(state_bits_ | locks));
    xcb_flush(conn_);
    keycode_ = 0;
}

void KeyGrab::ungrab() {
    release_grabs();
    wanted_ = false;
    state_ = HotkeyState::NoSuchKey;
    held_.reset();
}

bool KeyGrab::key_event(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // A release has the layout of a press.
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
    if (keycode_ == 0 || key.detail != keycode_) return false;
    if (type == XCB_KEY_RELEASE) {
        held_.release(key.time);
        return false;
    }
    const std::uint16_t locks = XCB_MOD_MASK_LOCK | modifiers_.num_lock | modifiers_.scroll_lock;
    if ((key.state & 0xFF & ~locks) != state_bits_) return false;
    return held_.press(key.time);
}

bool KeyGrab::is_mapping_change(const xcb_generic_event_t& event) const {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        return reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request != XCB_MAPPING_POINTER;
    if (xkb_event_ == 0 || type != xkb_event_) return false;
    const std::uint8_t kind = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).xkbType;
    return kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
}

std::optional<HotkeyState> KeyGrab::mapping_changed() {
    if (!wanted_) return std::nullopt;
    const HotkeyState before = state_;
    // Also when the key had no keycode a moment ago: the layout may have come back.
    release_grabs();
    if (grab_now() == before) return std::nullopt;
    return state_;
}

}  // namespace lumicrop::platform
