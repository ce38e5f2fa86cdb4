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
#include "capture/capture_start.h"
#include "capture/desktop_grab.h"
#include "capture/overlay.h"
#include "capture/selftest.h"
#include "capture/watchdog.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/process_args.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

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

// The frozen screen's pixels, as the user sees them under the frozen screen's darkening, into the frozen
// image: read from where the frozen screen keeps them, not grabbed again.
bool read_frozen(CaptureModel& model, platform::FrozenScreen& frozen, std::string& error) {
    const Rect area = frozen.area();
    model.img = QImage(area.width, area.height, QImage::Format_RGB32);
    if (model.img.isNull()) {
        error = "no memory for a " + std::to_string(area.width) + "x" + std::to_string(area.height) + " image";
        return false;
    }
    if (!frozen.read(model.img.bits(), static_cast<std::size_t>(model.img.bytesPerLine()), error)) return false;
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

// Qt ends the process on a fatal message (no platform plugin it can use) with an abort: the capture logs
// why and ends with the status of a failed capture instead; the frozen screen goes with the process.
void fatal_to_failure(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        log("capture: the toolkit cannot start: " + message.simplified().toStdString());
        platform::exit_now(1);
    }
    if (type != QtDebugMsg && type != QtInfoMsg) platform::write_stderr(message.toStdString() + "\n");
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

void run_capture(CaptureStart& start) {
    // Lives until the process ends; never torn down.
    // The toolkit and the image writers write files too (the clipboard's PNG, a saved screenshot): under a
    // file-size limit such a write must fail and be reported, not end the capture with its image.
    platform::ignore_file_size_limit_signal();
    CaptureContext& ctx = *new CaptureContext;
    ctx.last_active = start.last_active;
    ctx._wd = std::move(start.wd);
    ctx.h_mutex = std::move(start.h_mutex);
    ctx.early_grabber = std::move(start.grabber);
    ctx.early_frame = std::move(start.frozen);
    ctx.windows_read = std::move(start.windows);
    if (!ctx.early_grabber) grab_failed(start.grabber_error);

    const ProcessArgs args = process_args();
    const QtMessageHandler previous = qInstallMessageHandler(fatal_to_failure);
    ctx.app = new QApplication(args.argc, args.argv);
    qInstallMessageHandler(previous);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(APP_TITLE);

    CaptureModel& model = ctx.model;
    std::string error;
    if (ctx.early_frame ? !read_frozen(model, *ctx.early_frame, error)
                        : !freeze_desktop(model, *ctx.early_grabber, error))
        grab_failed(error);
    measure_screens(model, *ctx.early_grabber);
    // Without a frozen screen to take over, the grabber is done with.
    if (!ctx.early_frame) ctx.early_grabber.reset();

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
