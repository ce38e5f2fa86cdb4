// The key of a key press as Windows names it, from what the toolkit's key event carries natively.
#pragma once

#include <cstdint>

namespace lumicrop::platform {

// The Windows virtual-key code of the pressed key: the letter keys are 65-90, the digit keys of the main
// block 48-57, F1-F12 112-123, whatever modifiers are held. On Windows that is the event's native virtual
// key as it stands; on X11 the key's keysyms (looked up by its keycode, `native_scan_code`, so that Shift
// does not turn 1 into !) mapped onto those codes. 0, or some other code, for every other key: keypad
// digits are not digits.
unsigned virtual_key_of_native(std::uint32_t native_virtual_key, std::uint32_t native_scan_code);

}  // namespace lumicrop::platform
