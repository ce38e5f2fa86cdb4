#pragma once

namespace lumicrop::test {

// Creates a hidden top-level window of the given class, owned by this process, as the shell has.
bool open_shell_window(const char* class_name);

}  // namespace lumicrop::test
