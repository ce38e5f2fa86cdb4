// Keysyms onto Windows virtual-key codes. The toolkit's native virtual key on X11 is the keysym for the
// modifiers held (Shift+1 gives "exclam"), so the key's own keysyms are read from the server's keyboard
// mapping by keycode: the key that types 1 is the key 1, as on Windows, whatever Shift makes of it.
#include <xcb/xcb.h>

#include "platform/native_key.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

// The codes of the keysyms that have a name: Latin letters of either case, the main-row digits and F1-F12.
// The keypad's digits (XK_KP_0..XK_KP_9) are other keysyms, and so get nothing.
unsigned vk_of_keysym(std::uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return keysym;
    constexpr std::uint32_t XK_F1 = 0xffbe, XK_F12 = 0xffc9;
    if (keysym >= XK_F1 && keysym <= XK_F12) return 112 + (keysym - XK_F1);
    return 0;
}

// The keysyms of the first group's plain and shifted levels of a key; empty when the server cannot say.
std::vector<std::uint32_t> keysyms_of_keycode(std::uint32_t keycode) {
    // The settings window is short-lived and asks once per key press: one connection for its life.
    static XcbConnection conn = connect_display();
    if (!conn || keycode < 8 || keycode > 255) return {};
    const xcb_keycode_t code = static_cast<xcb_keycode_t>(keycode);
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(conn.get(), xcb_get_keyboard_mapping(conn.get(), code, 1), nullptr));
    if (!reply) return {};
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    std::vector<std::uint32_t> levels;
    for (int i = 0; i < count && i < 2; ++i) levels.push_back(syms[i]);
    return levels;
}

}  // namespace

unsigned virtual_key_of_native(std::uint32_t native_virtual_key, std::uint32_t native_scan_code) {
    std::vector<std::uint32_t> levels = keysyms_of_keycode(native_scan_code);
    // A key that types a digit only with Shift (the digit row of AZERTY) is still that digit's key.
    for (std::uint32_t keysym : levels)
        if (unsigned vk = vk_of_keysym(keysym)) return vk;
    if (!levels.empty()) return 0;
    // No mapping to read (no keycode): the keysym as the event gives it.
    return vk_of_keysym(native_virtual_key);
}

}  // namespace lumicrop::platform
