// The GUI module's one exported symbol: the toolkit modes start here.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "capture/capture_start.h"
#include "capture/run_capture.h"
#include "core/run_mode.h"
#include "modes/bench.h"
#include "settings/settings_window.h"

namespace {

// The toolkit's own texts (the file dialogs' labels, the message boxes' buttons) in the user's language,
// beside the program's Chinese ones; run by every toolkit mode as soon as its application object exists.
void install_toolkit_translations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
Q_COREAPP_STARTUP_FUNCTION(install_toolkit_translations)

}  // namespace

using lumicrop::CaptureStart;

extern "C" LUMICROP_GUI_EXPORT int lumicrop_gui_main(const char* mode_flag, std::int64_t mode_start_ns,
                                                     CaptureStart* capture) {
    using namespace lumicrop;
    static_assert(std::is_same_v<decltype(&lumicrop_gui_main), GuiEntry>, "the entry the executable calls");
    const std::string_view flag = mode_flag;
    if (flag == run_mode_flag(RunMode::Capture) && capture) run_capture(*capture);  // ends the process
    if (flag == run_mode_flag(RunMode::Bench))
        return run_bench(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(mode_start_ns))));
    if (flag == run_mode_flag(RunMode::Settings)) run_settings();  // ends the process
    return 1;  // a mode the module does not serve: the executable passes only these three
}
