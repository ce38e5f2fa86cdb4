// The capture process's state: its lock, its activity clock and hard watchdog, the application object,
// and the document the user works on.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "capture/capture_model.h"
#include "core/hard_watchdog.h"
#include "platform/desktop_windows.h"
#include "platform/named_mutex.h"
#include "platform/screen_grabber.h"

class QApplication;

namespace lumicrop {

struct CaptureContext {
    platform::NamedMutex h_mutex;
    double last_active = 0;
    std::unique_ptr<HardWatchdog> _wd;
    QApplication* app = nullptr;
    CaptureModel model;
    // The frozen screen the executable showed, until the overlay has taken its place, and the grabber it
    // lives on (declared first: the frozen screen must not outlive it).
    std::unique_ptr<platform::ScreenGrabber> early_grabber;
    std::unique_ptr<platform::FrozenScreen> early_frame;
    // Set while a capture can hold work that the idle limit must finish rather than drop (a long capture
    // that is on): finishes it as the user would, and says whether the capture then ends by itself.
    std::function<bool()> finish_on_idle;
    // The desktop's windows being read since the frozen moment (capture_start.h), until they are first needed.
    std::future<platform::DesktopWindows> windows_read;

    // Records user activity: the idle clock restarts and the hard deadline moves 300 s ahead.
    void touch();
    // The desktop's windows at the frozen moment in image coordinates, topmost first (the model's); waits
    // for their reading the first time, and logs why when they could not be read.
    const std::vector<Rect>& desktop_windows();
};

}  // namespace lumicrop
