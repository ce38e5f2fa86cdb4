// Handing the clipboard's image over so that it outlives the process that set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumicrop::platform {

// Rows of 32-bit pixels: blue, green, red and an ignored fourth byte.
struct ClipboardImage {
    int width = 0;
    int height = 0;
    const std::uint8_t* bgrx = nullptr;
    std::size_t stride = 0;
};

struct FlushResult {
    bool called = false;   // false: the hand-over could not be attempted at all (see `error`)
    std::uint32_t hr = 0;  // 0: done; anything else is a failure worth retrying
    std::string error;
};

// One attempt at the hand-over of `image`, which this process has just put on the clipboard.
// Windows: OleFlushClipboard, which renders what the toolkit offered into system memory.
// X11: starts a detached owner of the CLIPBOARD selection that serves `image` as PNG until another
// program takes the selection, and waits until it owns it.
FlushResult flush_clipboard_once(const ClipboardImage& image);

// The process that holds the clipboard now (Windows: has it open; X11: owns the selection).
struct ClipboardLocker {
    bool found = false;
    std::uint32_t pid = 0;
    std::string path = "?";  // its executable, when it can be read
};
bool find_clipboard_locker(ClipboardLocker& locker, std::string& error);

// The argument that starts the internal clipboard-owner mode (never shown to users).
inline constexpr char CLIPBOARD_OWNER_FLAG[] = "--clipboard-owner";

// The window class of that owner, by which recovery from stale instances spares it: it holds the
// user's last copy, not a lock.
#define CLIPBOARD_OWNER_CLASS "LumicropClipboardOwner"

// The internal clipboard-owner mode (X11): reads a PNG from standard input, owns CLIPBOARD with it,
// says "owned" on standard output, and serves it until another program takes the selection.
int run_clipboard_owner();

}  // namespace lumicrop::platform
