#include "modes/bench.h"

#include "capture/desktop_grab.h"

#include <QApplication>
#include <QImage>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/process_args.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void fail(const std::string& what) {
    log("bench failed: " + what);
    platform::write_stderr("lumicrop: bench: " + what + "\n");
    platform::exit_now(1);
}

// Qt ends the process on a fatal message (no platform plugin, no display it can use) with an abort: the
// benchmark says why on one line instead and ends with its own status.
void fatal_to_failure(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) fail("the toolkit cannot start: " + message.simplified().toStdString());
    if (type != QtDebugMsg && type != QtInfoMsg) platform::write_stderr(message.toStdString() + "\n");
}

}  // namespace

std::string bench_intervals(double import_s, double grab_s, double total_s) {
    // The toolkit's formatting: the C library's follows the locale the application object sets up, and
    // would write a decimal comma in many of them.
    return QString::asprintf("import=%.3fs grab=%.3fs total=%.3fs", import_s, grab_s, total_s).toStdString();
}

int run_bench(Clock::time_point t0) {
    // The toolkit's libraries came in with this module; the grabber is opened here. It is also what
    // makes a missing display a clean failure: the toolkit would abort without one.
    std::string error;
    std::unique_ptr<platform::ScreenGrabber> grabber = platform::open_screen_grabber(error);
    if (!grabber) fail("cannot open the screen grabber: " + error);
    const Clock::time_point t_import = Clock::now();

    const ProcessArgs args = process_args();
    const QtMessageHandler previous = qInstallMessageHandler(fatal_to_failure);
    QApplication app(args.argc, args.argv);
    qInstallMessageHandler(previous);

    QImage img;
    if (!grab_qimage(*grabber, grabber->virtual_screen(), img, error)) fail("grab failed: " + error);
    grabber.reset();
    const Clock::time_point t_grab = Clock::now();

    const double import_s = seconds(t_import - t0), grab_s = seconds(t_grab - t_import), total_s = seconds(t_grab - t0);
    const std::string intervals = bench_intervals(import_s, grab_s, total_s);
    log("bench: " + intervals + " screen=" + std::to_string(img.width()) + "x" + std::to_string(img.height()));
    platform::connect_standard_output();
    platform::write_stdout(intervals + platform::LINE_END);  // a closed or missing standard output changes nothing
    return 0;
}

}  // namespace lumicrop
