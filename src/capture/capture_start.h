// The capture's start in the executable, before the GUI toolkit is loaded: the hard watchdog, the capture
// lock, and the frozen screen shown dimmed at once, so that the screenshot is felt to begin as soon as
// the display can show it. What it made passes to the GUI module's run_capture.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "core/hard_watchdog.h"
#include "platform/desktop_windows.h"
#include "platform/named_mutex.h"
#include "platform/screen_grabber.h"

namespace lumicrop {

// The overlay's darkening of the frozen desktop: black at this alpha, out of 255. The frozen screen and
// the overlay use the one value, so that the overlay takes the frozen screen's place unseen.
inline constexpr int DIM_ALPHA = 105;

// Set (to anything) for comparisons in the benchmarks: no frozen screen before the toolkit; the overlay
// grabs the screen itself.
inline constexpr char NO_EARLY_FRAME_VARIABLE[] = "LUMICROP_NO_EARLY_FRAME";

// Set (to anything) by the benchmarks: the program prints when it began to standard error, as
// "lumicrop entry_unix_us=N" (the wall clock in microseconds).
inline constexpr char ENTRY_STAMP_VARIABLE[] = "LUMICROP_ENTRY_STAMP";

struct CaptureStart {
    double last_active = 0;
    std::unique_ptr<HardWatchdog> wd;
    platform::NamedMutex h_mutex;
    // Opened before the toolkit, which would abort the process without a display. nullptr:
    // `grabber_error` says why.
    std::unique_ptr<platform::ScreenGrabber> grabber;
    std::string grabber_error;
    // Shown when the lock was taken; nullptr when it could not be (logged), and then the overlay grabs the
    // screen itself. Declared after the grabber, which it must not outlive.
    std::unique_ptr<platform::FrozenScreen> frozen;
    // The desktop's windows at the frozen moment, read on a thread of their own once the frozen screen is up;
    // not valid when there is no grabber or no thread could be had.
    std::future<platform::DesktopWindows> windows;
};

// Arms the hard watchdog, takes the capture lock (ending stale captures at the first collision), opens
// the screen grabber and shows the frozen screen. False when another capture holds the lock: the capture
// is skipped.
bool start_capture(CaptureStart& start);

}  // namespace lumicrop
