#include "core/clipboard_flush.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/log.h"

namespace lumicrop {

namespace {

constexpr int FLUSH_ATTEMPTS = 6;
constexpr std::chrono::milliseconds FLUSH_PAUSE{50};

}  // namespace

ClipboardFlush flush_clipboard_image(const platform::ClipboardImage& image) {
    platform::ClipboardHandOver hand_over(image);
    char line[64];
    for (int attempt = 1; attempt <= FLUSH_ATTEMPTS; ++attempt) {
        const platform::FlushResult result = hand_over.attempt();
        if (!result.called) {
            log("clipboard flush error: " + result.error);
            return ClipboardFlush::NotAttempted;
        }
        if (result.hr == 0) {
            std::snprintf(line, sizeof line, "clipboard flush: hr=0 ok (attempt %d)", attempt);
            log(line);
            return ClipboardFlush::Done;
        }
        std::snprintf(line, sizeof line, "clipboard flush: hr=0x%08X (attempt %d)", static_cast<unsigned>(result.hr),
                      attempt);
        log(line);
        std::this_thread::sleep_for(FLUSH_PAUSE);
    }
    log("clipboard flush: FAILED after 6 retries");
    return ClipboardFlush::Failed;
}

}  // namespace lumicrop
