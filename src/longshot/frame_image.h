// Frames as toolkit images: the long capture's preview and its final copy to the clipboard.
#pragma once

#include <QImage>

#include "longshot/stitch.h"

namespace lumicrop {

// A width x height image in the 32-bit RGB format, owning its pixels, with the frame's colours at full
// opacity. An empty frame gives a null image.
QImage arr_to_qimage(BgrView frame);

}  // namespace lumicrop
