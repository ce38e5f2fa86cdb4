// The ways out of a capture: copy to the clipboard, save to a file, quit; and the toast.
#pragma once

#include <QImage>
#include <QString>

class QLabel;
class QWidget;

namespace lumicrop {

struct CaptureContext;
struct CaptureModel;

inline constexpr int FINISH_DELAY_MS = 950;
inline constexpr int TOAST_TTL_MS = 900;
// A failed copy's toast names a file: it stays long enough to be read, and the capture ends after it.
inline constexpr int FAILED_COPY_TOAST_MS = 6000;

// Copy and save write the model's output image; `overlay` is the window they hide (and, for a cancelled
// or failed save, show again) and the save dialog's parent; `sel_view` is the window of the selection's
// screen. Only a save that wrote the file ends the capture. An open text editor is committed by the caller
// first.
void do_copy(CaptureContext& ctx, QWidget& overlay, const QWidget& sel_view);
void do_save(CaptureContext& ctx, QWidget& overlay);
// Copies `text` to the clipboard and ends the capture as a copy does, with a toast that shows it. A text
// whose hand-over fails is kept nowhere else: the toast says so and the capture stays open.
void do_copy_text(CaptureContext& ctx, QWidget& overlay, const QString& text);
void close_now(CaptureContext& ctx);

// Quits the event loop now, or after `delay_ms`.
void finish(CaptureContext& ctx, int delay_ms = 0);

// A short message centred on the selection (on the primary screen when there is none), wholly on the
// screen that shows most of it; closes itself after `ttl_ms` (> 0).
QLabel* show_toast(const CaptureModel& model, const QString& text, int ttl_ms = TOAST_TTL_MS);

// Closes every toast still showing.
void close_toasts();

// Writes `image` to `path` in the format its extension names. The file is written beside the target and
// renamed over it, so a failed save leaves an existing file as it was and no partial file behind;
// `reason` then says why, for the user.
bool save_image(const QImage& image, const QString& path, QString* reason = nullptr);

// Makes the image (or, given one, the text) just set on the clipboard outlive this process: six attempts,
// each logged. False when every attempt failed or none could be made.
bool flush_clipboard();
bool flush_clipboard(const QString& text);

// Where an image meant for the clipboard went.
enum class Delivery {
    clipboard,  // on the clipboard, outliving the process
    file,       // the hand-over failed; saved in the save folder instead
    nowhere,    // the hand-over failed and so did the save
};

// Puts `image` on the clipboard and hands it over to the system. When the hand-over fails the image is
// saved into the save folder under the file-name pattern (never over an existing file), and the user is
// told with a toast and the log line what failed and where the file is. The caller reports success.
Delivery copy_or_keep(const CaptureModel& model, const QImage& image);

// Logs which process holds the clipboard.
void _clip_dump_locker();

}  // namespace lumicrop
