#pragma once

#include <cstdint>

namespace lumicrop::test {

// Creates a hidden top-level window of the given class, owned by this process, as the shell has.
bool open_shell_window(const char* class_name);

// Posts a window message by its number (WM_COMMAND and the like) with `wparam` and lParam 0, as the
// shell's own menu does on Windows. X11 has no numbered messages: false there.
bool post_numbered_message(std::uintptr_t window, unsigned msg, std::uintptr_t wparam);

// Posts the named message `count` times as fast as the system takes them (X11: unchecked, all in one go,
// then one round trip); the number posted.
unsigned long flood_named_message(std::uintptr_t window, const char* name, unsigned long count);

}  // namespace lumicrop::test
