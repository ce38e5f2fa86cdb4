// The capture process's shared state, and the three coordinate spaces.
//
// Overlay coordinates are logical pixels from the logical desktop's top-left corner; selection
// coordinates are overlay coordinates less the selection's top-left corner; image coordinates are
// physical pixels of the frozen image `img`, from the same corner. Logical desktop positions (where
// top-level windows go) are overlay coordinates plus (l_left, l_top); physical desktop positions (where
// the grabber grabs) are image coordinates plus (p_left, p_top).
#pragma once

#include <QImage>
#include <QRect>
#include <memory>

#include "capture/watchdog.h"
#include "platform/named_mutex.h"

class QApplication;

namespace lumicrop {

class Overlay;

struct CaptureContext {
    platform::NamedMutex h_mutex;
    double last_active = 0;
    std::unique_ptr<HardWatchdog> _wd;
    QApplication* app = nullptr;
    QImage img;  // the frozen desktop, Format_RGB32, never changed after the grab
    int pw = 0, ph = 0;
    int p_left = 0, p_top = 0;
    int l_left = 0, l_top = 0;
    int lw = 0, lh = 0;
    double sx = 1.0, sy = 1.0;
    Overlay* overlay = nullptr;

    // Records user activity: the idle clock restarts and the hard deadline moves 300 s ahead.
    void touch();
};

// The selection `sel` (overlay coordinates) as a rectangle of the image: corner and size scaled
// separately and truncated, cut at the image's edges; the whole image when there is no usable selection.
QRect rect_phys(const QRect& sel, double sx, double sy, int pw, int ph);

// rect_phys of the overlay's current selection.
QRect current_rect_phys(const CaptureContext& ctx);

}  // namespace lumicrop
