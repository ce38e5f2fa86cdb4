/*
 * Runs one bounded, blocking retry loop for images and texts alike: each public function builds a
 * hand-over object from its argument, and the shared loop turns the outcome of each attempt into a
 * log line and a final result.
 */
#include "core/clipboard_flush.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/log.h"

namespace lumicrop {

namespace {

constexpr int FLUSH_ATTEMPTS = 6;
constexpr std::chrono::milliseconds FLUSH_PAUSE{50};

ClipboardFlush flush(platform::ClipboardHandOver& hand_over) {
    for (int attempt = 1; attempt <= FLUSH_ATTEMPTS; ++attempt) {
        const platform::FlushResult result = hand_over.attempt();
        const std::string numbered = " (attempt " + std::to_string(attempt) + ")";
        switch (result.outcome) {
        case platform::FlushResult::Outcome::NotAttempted:
            log("clipboard flush error: " + result.error);
            // Ends the loop at once; only Failed leads to another attempt.
            return ClipboardFlush::NotAttempted;
        case platform::FlushResult::Outcome::Done:
            log("clipboard flush: " + (result.code.empty() ? "" : result.code + " ") + "ok" + numbered);
            return ClipboardFlush::Done;
        case platform::FlushResult::Outcome::Failed:
            log("clipboard flush: " + (result.code.empty() ? result.error : result.code) + numbered);
            break;
        }
        // Reached only after Failed, since the other cases return. The sixth failure pauses too,
        // so a complete failure blocks the calling thread for at least 6 x 50 = 300 ms.
        std::this_thread::sleep_for(FLUSH_PAUSE);
    }
    log("clipboard flush: FAILED after 6 retries");
    return ClipboardFlush::Failed;
}

}  // namespace

ClipboardFlush flush_clipboard_image(const platform::ClipboardImage& image) {
    platform::ClipboardHandOver hand_over(image);
    return flush(hand_over);
}

ClipboardFlush flush_clipboard_text(platform::ClipboardText text) {
    platform::ClipboardHandOver hand_over(text);
    return flush(hand_over);
}

}  // namespace lumicrop
