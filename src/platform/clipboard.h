// Handing the clipboard's image over so that it outlives the process that set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumicrop::platform {

// Rows of 32-bit pixels: blue, green, red and an ignored fourth byte.
struct ClipboardImage {
    int width = 0;
    int height = 0;
    const std::uint8_t* bgrx = nullptr;
    std::size_t stride = 0;
};

// A text, UTF-8.
struct ClipboardText {
    std::string_view utf8;
};

// One attempt of the hand-over.
struct FlushResult {
    enum class Outcome {
        NotAttempted,  // the hand-over cannot be attempted at all (see `error`)
        Done,
        Failed,  // worth another attempt
    };
    Outcome outcome = Outcome::NotAttempted;
    // The system's own word for the outcome, for the log, where it has one: Windows the HRESULT of
    // OleFlushClipboard ("hr=0", "hr=0x800401D0"); empty on X11, whose failures `error` describes.
    std::string code;
    std::string error;
};

// The hand-over of one image or text that this process has just put on the clipboard: made once per copy,
// then attempted as often as the caller wants.
// Windows: each attempt is one OleFlushClipboard, which renders what the toolkit offered into system
// memory; the image or text itself is not needed.
// X11: the image is encoded as PNG once (a text is taken as it is), when the hand-over is made. An attempt
// starts a detached owner of the CLIPBOARD selection that serves it until another program takes the
// selection, unless one is
// still on its way, and waits a short while for it to own the selection. An owner that is late is waited
// for again by the next attempt, never raced by a second one; one that has not made it when the hand-over
// is dropped is ended, so that it cannot take the selection later.
class ClipboardHandOver {
public:
    explicit ClipboardHandOver(const ClipboardImage& image);
    explicit ClipboardHandOver(ClipboardText text);
    ~ClipboardHandOver();
    ClipboardHandOver(const ClipboardHandOver&) = delete;
    ClipboardHandOver& operator=(const ClipboardHandOver&) = delete;

    FlushResult attempt();

private:
    struct State;
    std::unique_ptr<State> state_;
};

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

// The internal clipboard-owner mode (X11): reads a PNG image or a UTF-8 text from standard input (a PNG
// file's first byte never begins UTF-8), owns CLIPBOARD with it, says "owned" on standard output, and
// serves it until another program takes the selection.
int run_clipboard_owner();

}  // namespace lumicrop::platform
