#include "longshot/scroll_run.h"

#include <QImage>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <chrono>
#include <exception>

#include "core/log.h"
#include "longshot/frame_image.h"
#include "longshot/scroll_windows.h"

namespace lumicrop {

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScrollRun::ScrollRun(ScrollHost& host, FrameSource grab, const QRect& frame, const QRect& panel, int frame_height)
    : host_(host), grab_(std::move(grab)), frame_height_(frame_height), t0_(seconds_now()) {
    border_ = new BorderWindow(frame);
    border_->show();
    border_->raise();

    panel_ = new ScrollPanel(
        panel, [this] { finish_ok(); }, [this] { finish_cancel(); });
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    host_.scroll_windows_changed(border_, panel_);

    // Esc cancels while any window of the capture is active, the panel's or another.
    esc_ = new QShortcut(QKeySequence(Qt::Key_Escape), panel_);
    esc_->setContext(Qt::ApplicationShortcut);
    connect(esc_, &QShortcut::activated, this, [this] { finish_cancel(); });

    host_.set_shortcuts_enabled(false);
    QTimer::singleShot(SCROLL_FIRST_TICK_MS, this, [this] { loop(); });
}

ScrollRun::~ScrollRun() {
    // A run deleted while on (the capture ending) takes its windows with it.
    delete border_.data();
    delete panel_.data();
}

void ScrollRun::loop() {
    if (done_) return;
    // A tick that fails ends the run, so that the chain of ticks never stops without the user being told;
    // but a failed grab does not throw away rows already joined: the next ticks try again.
    const Tick tick = take_frame();
    if (tick == Tick::failed || (tick == Tick::grab_failed && !has_new_rows())) {
        finish_cancel();
        return;
    }
    QTimer::singleShot(SCROLL_POLL_MS, this, [this] { loop(); });
}

ScrollRun::Tick ScrollRun::take_frame() {
    try {
        std::string error;
        if (!grab_(frame_, error)) {
            if (!grab_failing_) log("scroll grab error: " + error);
            grab_failing_ = true;
            return Tick::grab_failed;
        }
        grab_failing_ = false;
        join(frame_);
        return Tick::taken;
    } catch (const std::exception& e) {
        log(std::string("scroll tick error: ") + e.what());
    } catch (...) {
        log("scroll tick error: unknown exception");
    }
    return Tick::failed;
}

bool ScrollRun::has_new_rows() const { return result_ && result_->height() > frame_height_ + 4; }

void ScrollRun::join(const BgrFrame& frame) {
    const JoinPlan plan = plan_join(result_, frame, frame_height_);
    if (plan.kind == JoinKind::first) {
        apply_join(result_, frame, plan);
        show_preview();
    } else if (plan.kind == JoinKind::joined) {
        apply_join(result_, frame, plan);
        added_ += plan.add;
        // New rows mean the user is scrolling: a long run is activity, not an idle capture.
        host_.touch();
        show_preview();
        log(QString::asprintf("scroll frame: +%d rows (total %d)", plan.add, result_->height()).toStdString());
        // Only blank rows were seen in both frames: any scroll would match them, and the smallest was taken.
        if (plan.guessed)
            log(QString::asprintf("scroll capture: the frames overlap in blank rows only, +%d rows is a guess",
                                  plan.add)
                    .toStdString());
    }
    // A still or rejected frame changes nothing.
}

void ScrollRun::show_preview() {
    if (panel_ && result_) panel_->set_preview(preview_image(*result_, panel_->preview_box()));
}

void ScrollRun::cleanup() {
    done_ = true;
    if (esc_) esc_->deleteLater();
    host_.set_shortcuts_enabled(true);
    // Either window may be in the middle of the click that led here: deleted once the event loop gets back.
    for (QWidget* window : {static_cast<QWidget*>(border_.data()), static_cast<QWidget*>(panel_.data())}) {
        if (!window) continue;
        window->close();
        window->deleteLater();
    }
    host_.scroll_windows_changed(nullptr, nullptr);
}

void ScrollRun::finish_ok() {
    if (done_) return;
    // The user may have scrolled since the last tick; a frame that fails leaves what was gathered.
    take_frame();
    if (!has_new_rows()) {
        cleanup();
        log("scroll capture: nothing new");
        host_.restore_overlay();
        host_.show_toast(QString::fromUtf8("内容没有滚动，普通截图即可"), 0);
        return;
    }
    deliver();
}

bool ScrollRun::finish_idle() {
    if (done_) return false;
    take_frame();
    return result_ && deliver();
}

bool ScrollRun::deliver() {
    const QImage image = arr_to_qimage(*result_);
    const ImageHandover handover = host_.copy_image(image);
    if (handover == ImageHandover::lost) return false;
    cleanup();
    log(QString::asprintf("scroll capture done: %dx%d (+%d rows) in %.1fs", image.width(), image.height(), added_,
                          seconds_now() - t0_)
            .toStdString());
    if (handover == ImageHandover::copied) {
        host_.show_toast(QString::asprintf("长图 %d × %d 已复制到剪贴板", image.width(), image.height()),
                         SCROLL_DONE_TOAST_MS);
        host_.finish(SCROLL_FINISH_MS);
    }
    return true;
}

void ScrollRun::finish_cancel() {
    if (done_) return;
    cleanup();
    log(QString::asprintf("scroll capture cancelled (+%d rows)", added_).toStdString());
    host_.restore_overlay();
    host_.show_toast(QString::fromUtf8("长截图已取消"), 0);
}

}  // namespace lumicrop
