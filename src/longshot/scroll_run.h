// One long capture: the frame and panel on the live desktop, a tick every 420 ms that grabs the region and
// joins what scrolled into view below the image gathered so far, and the ways it ends: "完成" copies the
// long image and ends the capture, "取消", Esc or a failed tick bring the overlay back (a failed grab only
// while nothing has been joined).
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "image/pixels.h"
#include "longshot/stitch.h"

class QImage;
class QShortcut;

namespace lumicrop {

class BorderWindow;
class ScrollPanel;

inline constexpr int SCROLL_POLL_MS = 420;        // from the end of one tick to the start of the next
inline constexpr int SCROLL_FIRST_TICK_MS = 300;  // from the start to the first tick
inline constexpr int SCROLL_DONE_TOAST_MS = 1500;
inline constexpr int SCROLL_FINISH_MS = 1700;

// What became of an image the run handed to the capture for the clipboard.
enum class ImageHandover {
    copied,  // on the clipboard, outliving the process
    saved,   // the clipboard failed; the capture saved it to a file, told the user where, and ends by itself
    lost,    // the clipboard and the save failed; the capture told the user
};

// What a run needs of the capture it belongs to.
class ScrollHost {
public:
    virtual void touch() = 0;  // user activity, for the watchdogs
    // The run's windows once they are shown, or none once they are closed.
    virtual void scroll_windows_changed(BorderWindow* border, ScrollPanel* panel) = 0;
    virtual void set_shortcuts_enabled(bool enabled) = 0;  // the overlay's own keys
    virtual void restore_overlay() = 0;                    // shown, raised and active again, with its toolbar
    // A toast over the region; ttl_ms 0: the default lifetime.
    virtual void show_toast(const QString& text, int ttl_ms) = 0;
    // On the clipboard, handed over to the system so that it outlives the process, or kept another way.
    virtual ImageHandover copy_image(const QImage& image) = 0;
    virtual void finish(int delay_ms) = 0;  // the capture's event loop ends after `delay_ms`

protected:
    ~ScrollHost() = default;
};

// Grabs one frame of the run's region into `frame`; false with a description in `error`.
using FrameSource = std::function<bool(BgrFrame& frame, std::string& error)>;

class ScrollRun : public QObject {
public:
    // Shows the frame window on `frame` and the panel on `panel` (logical desktop pixels, placed by
    // scroll_placement.h) and schedules the first tick. `frame_height` is the height of the region every
    // frame is grabbed from, in physical pixels.
    ScrollRun(ScrollHost& host, FrameSource grab, const QRect& frame, const QRect& panel, int frame_height);
    ~ScrollRun() override;

    // "完成": one more frame, for what scrolled since the last tick, then the long image is copied and the
    // capture ends; with nothing new, the overlay comes back. An image that could go nowhere keeps the run
    // on.
    void finish_ok();
    // "取消", Esc, or a tick that failed with nothing to lose. A grab that fails once rows have been joined
    // (the screen locked, a display changed) keeps them: the ticks go on trying, and "完成" or the idle
    // limit hands them over.
    void finish_cancel();
    // The capture's idle limit, reached while the run is on: finishes it as "完成" does, with whatever it
    // gathered (a single frame too), so that a user who stopped to read loses nothing. False when the run
    // has ended already or its image could go nowhere.
    bool finish_idle();

    bool done() const { return done_; }
    int added() const { return added_; }
    const std::optional<GatheredImage>& result() const { return result_; }

private:
    enum class Tick { taken, grab_failed, failed };

    void loop();
    // Grabs the region and joins what moved into view; a failure is logged (a grab that keeps failing,
    // once).
    Tick take_frame();
    // Rows beyond a single frame: what a plain screenshot of the region would not have.
    bool has_new_rows() const;
    void join(const BgrFrame& frame);
    // Hands the gathered image over and ends the run; false, with the run still on, when it went nowhere.
    bool deliver();
    void show_preview();
    void cleanup();

    ScrollHost& host_;
    FrameSource grab_;
    int frame_height_;  // H of the joining rule
    bool done_ = false;
    bool grab_failing_ = false;  // the last grab failed
    std::optional<GatheredImage> result_;
    int added_ = 0;
    double t0_;
    BgrFrame frame_;  // grabbed into again at each tick
    QPointer<BorderWindow> border_;
    QPointer<ScrollPanel> panel_;
    QPointer<QShortcut> esc_;
};

}  // namespace lumicrop
