// Handing an image or a text that was just put on the clipboard over to the system, so that it outlives this
// process: the attempts, their pauses and their log lines.
#pragma once

#include "platform/clipboard.h"

namespace lumicrop {

enum class ClipboardFlush {
    Done,          // an attempt succeeded
    NotAttempted,  // the hand-over could not be made at all (logged as an error)
    Failed,        // every attempt failed
};

// One hand-over of `image` or `text` (made once, so the image is prepared once), tried up to six times with
// a 50 ms pause after each failure; every attempt is logged. When all fail, the caller names the process
// that holds the clipboard.
ClipboardFlush flush_clipboard_image(const platform::ClipboardImage& image);
ClipboardFlush flush_clipboard_text(platform::ClipboardText text);

}  // namespace lumicrop
