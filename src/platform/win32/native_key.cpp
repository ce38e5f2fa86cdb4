#include "platform/native_key.h"

namespace lumicrop::platform {

// The toolkit's key event carries the message's wParam, which is the virtual-key code itself.
unsigned virtual_key_of_native(std::uint32_t native_virtual_key, std::uint32_t) { return native_virtual_key; }

}  // namespace lumicrop::platform
