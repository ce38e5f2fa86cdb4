/*
 * Turns a Win32 hotkey into X11 key grabs and recognises the presses they deliver. grab() stores
 * the request, and grab_now() resolves it against the server's current keyboard: read_modifiers()
 * finds the modifier bits, keycode_for() the key, and one grab is sent per entry of
 * lock_variants(). A nonzero keycode_ means that the grabs are held. ungrab() rebuilds the same
 * list from modifiers_, so the old grabs must be released before modifiers_ is read anew.
 */
#include "platform/x11/key_grab.h"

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

bool KeyGrab::grab(unsigned mods, unsigned vk) {
    ungrab();
    win_mods_ = mods;
    vk_ = vk;
    return grab_now();
}

bool KeyGrab::grab_now() {
    modifiers_ = read_modifiers();
    const xcb_keycode_t code = keycode_for(keysym_of(vk_));
    // Both callers have released the old grabs by now, so keycode_ is still 0 and grabbed() says
    // false.
    if (code == 0) return false;
    std::uint16_t state = 0;
    if (win_mods_ & MOD_CONTROL) state |= XCB_MOD_MASK_CONTROL;
    if (win_mods_ & MOD_SHIFT) state |= XCB_MOD_MASK_SHIFT;
    if (win_mods_ & MOD_ALT) state |= modifiers_.alt;
    if (win_mods_ & MOD_WIN) state |= modifiers_.super;
    // Every request first, then every answer: one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t locks : lock_variants())
        cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(state | locks), code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool all = true;
    for (auto cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(conn_, cookie));
        if (error) all = false;  // BadAccess: another client holds this combination
    }
    // Set before the ungrab() below, which does nothing while keycode_ is 0 and needs both values
    // to name the grabs. Releasing a variant that was refused has no effect.
    keycode_ = code;
    state_ = state;
    if (!all) ungrab();  // what was had is given back: the hotkey is all or nothing
    return all;
}

void KeyGrab::ungrab() {
    if (keycode_ == 0) return;
    for (std::uint16_t locks : lock_variants())
        xcb_ungrab_key(conn_, keycode_, root_, static_cast<std::uint16_t>(state_ | locks));
    // Ungrab requests have no reply to wait for, so the flush is what sends them.
    xcb_flush(conn_);
    keycode_ = 0;
}

bool KeyGrab::matches(const xcb_key_press_event_t& event) const {
    if (keycode_ == 0 || event.detail != keycode_) return false;
    std::uint16_t locks = XCB_MOD_MASK_LOCK | modifiers_.num_lock | modifiers_.scroll_lock;
    // The low eight bits are the modifiers; pointer buttons and the keyboard group lie above them.
    // Ctrl+Shift with Num Lock on Mod2 arrives as 4 + 1 + 16 = 21, and without the lock bit is 5,
    // as in state_. An extra modifier such as Alt makes the comparison fail.
    return (event.state & 0xFF & ~locks) == state_;
}

bool KeyGrab::mapping_changed() {
    // With nothing held, nothing can be lost, so this counts as success.
    if (keycode_ == 0) return true;
    ungrab();
    return grab_now();
}

}  // namespace lumicrop::platform
