#include "capture/run_capture.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "capture/capture_context.h"
#include "capture/desktop_grab.h"
#include "capture/overlay.h"
#include "capture/selftest.h"
#include "capture/watchdog.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/process_args.h"
#include "core/stale_instances.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

// Waits before each attempt at the capture lock: 8.5 s in all.
constexpr std::array<double, 6> LOCK_WAITS_S{0, 0.5, 1.0, 2.0, 2.0, 3.0};

// Takes the capture lock, ending stale captures at the first collision. False: give up.
bool take_capture_lock(CaptureContext& ctx) {
    bool cleaned = false;
    for (std::size_t i = 0; i < LOCK_WAITS_S.size(); ++i) {
        if (LOCK_WAITS_S[i] > 0) std::this_thread::sleep_for(std::chrono::duration<double>(LOCK_WAITS_S[i]));
        std::string error;
        // A mutex the system refuses outright counts as taken: the capture goes on without it.
        if (ctx.h_mutex.create(MUTEX_CAPTURE, error) != platform::NamedMutex::Result::AlreadyExists) break;
        if (i == 0) {
            int killed = kill_stale_instances(find_shell_pids());
            cleaned = true;
            log("capture mutex held; killed " + std::to_string(killed) + " stale process(es), retrying");
        }
        if (i == LOCK_WAITS_S.size() - 1) {
            log("capture skipped: another capture process is running");
            return false;
        }
    }
    log(std::string("capture lock acquired") + (cleaned ? " (after cleanup)" : ""));
    return true;
}

// Grabs the whole virtual screen, one moment of it, and copies it into the frozen image, which owns its
// pixels.
bool freeze_desktop(CaptureModel& model, platform::ScreenGrabber& grabber, std::string& error) {
    const Rect area = grabber.virtual_screen();
    if (!grab_qimage(grabber, area, model.img, error)) return false;
    model.pw = area.width;
    model.ph = area.height;
    model.p_left = area.left;
    model.p_top = area.top;
    return true;
}

[[noreturn]] void grab_failed(const std::string& error) {
    log("capture grab failed: " + error);
    platform::exit_now(1);
}

// Matches the toolkit's screens with the monitors the grabber measured, and logs the outcome: the whole
// desktop's bounding rectangles and their ratio, then each screen's two rectangles.
void measure_screens(CaptureModel& model, const platform::ScreenGrabber& grabber) {
    std::vector<ToolkitScreen> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(
            {screen->name().toStdString(), to_rect(screen->geometry()), screen->devicePixelRatio(), screen == primary});
    std::vector<SystemMonitor> monitors;
    for (const platform::Monitor& m : grabber.monitors()) monitors.push_back({m.name, m.rect, m.primary});
    model.screens = make_screen_table(screens, monitors, {model.p_left, model.p_top, model.pw, model.ph});

    std::vector<Rect> logical;
    for (const ToolkitScreen& s : screens) logical.push_back(s.logical);
    const Rect desktop = bounding_rect(logical);
    const double sx = desktop.width != 0 ? static_cast<double>(model.pw) / desktop.width : 1.0;
    const double sy = desktop.height != 0 ? static_cast<double>(model.ph) / desktop.height : 1.0;
    // The toolkit's own formatting: the C library's would follow the user's locale (a decimal comma).
    log(QString::asprintf("capture: phys=%dx%d logical=(%d,%d) %dx%d scale=(%.4f,%.4f)", model.pw, model.ph,
                          desktop.left, desktop.top, desktop.width, desktop.height, sx, sy)
            .toStdString());
    for (const ScreenRow& row : model.screens.rows)
        log(QString::asprintf("capture: screen %s logical=(%d,%d) %dx%d phys=(%d,%d) %dx%d scale=%.4f",
                              row.name.c_str(), row.logical.left, row.logical.top, row.logical.width,
                              row.logical.height, row.phys.left, row.phys.top, row.phys.width, row.phys.height,
                              row.scale)
                .toStdString());
    for (const std::string& note : model.screens.notes) log(note);
}

}  // namespace

int run_capture() {
    // Lives until the process ends; never torn down.
    // The toolkit and the image writers write files too (the clipboard's PNG, a saved screenshot): under a
    // file-size limit such a write must fail and be reported, not end the capture with its image.
    platform::ignore_file_size_limit_signal();
    CaptureContext& ctx = *new CaptureContext;
    ctx.last_active = wall_clock_now();
    ctx._wd = std::make_unique<HardWatchdog>(HARD_WATCHDOG_DELAY, _hard_watchdog);

    if (!take_capture_lock(ctx)) return 0;

    // The display is opened before the toolkit, which would abort the process without one.
    std::string error;
    std::unique_ptr<platform::ScreenGrabber> grabber = platform::open_screen_grabber(error);
    if (!grabber) grab_failed(error);

    const ProcessArgs args = process_args();
    ctx.app = new QApplication(args.argc, args.argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(APP_TITLE);

    CaptureModel& model = ctx.model;
    if (!freeze_desktop(model, *grabber, error)) grab_failed(error);
    measure_screens(model, *grabber);
    grabber.reset();

    // Lives until the process ends, like the context.
    auto* overlay = new Overlay(ctx);
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
    overlay->setFocus(Qt::OtherFocusReason);
    overlay->install_shortcuts();

    start_soft_watchdog(ctx);
    if (!platform::environment(SELFTEST_VARIABLE).empty())
        QTimer::singleShot(SELFTEST_DELAY_MS, overlay, [&ctx, overlay] { _selftest(ctx, *overlay); });
    ctx.app->exec();
    platform::exit_now(0);
}

}  // namespace lumicrop
