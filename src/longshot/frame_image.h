// Frames as toolkit images: the long capture's preview and its final copy to the clipboard.
#pragma once

#include <QImage>

#include "longshot/stitch.h"

namespace lumicrop {

// A width x height image in the 32-bit RGB format, owning its pixels, with the frame's colours at full
// opacity. An empty frame gives a null image.
QImage arr_to_qimage(BgrView frame);
QImage arr_to_qimage(const GatheredImage& gathered);

// The frame scaled to fit `box` with its aspect ratio kept (at least 1 x 1), nearest pixel, in the same
// format: what arr_to_qimage and a fast scaling give, without converting the whole of a gathered image
// that may be thousands of rows tall at every tick. A null image for an empty frame or box.
QImage preview_image(BgrView frame, QSize box);
QImage preview_image(const GatheredImage& gathered, QSize box);

}  // namespace lumicrop
