#include "capture/watchdog.h"

#include <QApplication>
#include <QTimer>

#include "capture/capture_context.h"
#include "core/local_time.h"
#include "core/log.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

void _watchdog(CaptureContext& ctx);

// A precise timer: the toolkit's default for long intervals may fire up to 5 % early, 4.5 s of 90.
void schedule_watchdog(CaptureContext& ctx, int delay_ms) {
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, ctx.app, [&ctx] { _watchdog(ctx); });
}

void _watchdog(CaptureContext& ctx) {
    if (QApplication::activeModalWidget()) {
        schedule_watchdog(ctx, SOFT_WATCHDOG_MODAL_MS);
        return;
    }
    if (wall_clock_now() - ctx.last_active > IDLE_LIMIT_S) {
        // Work in progress is finished, not dropped; the checks go on in case it cannot end the capture.
        if (ctx.finish_on_idle && ctx.finish_on_idle()) {
            schedule_watchdog(ctx, SOFT_WATCHDOG_NEXT_MS);
            return;
        }
        log("watchdog: idle over 80s, quit");
        ctx.app->quit();
        return;
    }
    schedule_watchdog(ctx, SOFT_WATCHDOG_NEXT_MS);
}

}  // namespace

void start_soft_watchdog(CaptureContext& ctx) { schedule_watchdog(ctx, SOFT_WATCHDOG_FIRST_MS); }

}  // namespace lumicrop
