// A streaming PNG encoder for grabbed pixels: 8-bit RGB, no alpha. The picture is cut into horizontal
// bands that are grabbed, filtered and deflated on separate threads, strip by strip, so no full-frame
// buffer is ever allocated; the bands' deflate streams are joined into one zlib stream.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/screen_grabber.h"

namespace lumicrop {

// Hands rows [first_row, first_row + row_count) of the picture to `sink` in order, as 32-bit
// blue-green-red-x pixels. Called from several threads at once, each with its own band.
using RowSource =
    std::function<bool(int first_row, int row_count, const platform::StripSink& sink, std::string& error)>;

// Receives the encoded file's bytes in order.
using ByteSink = std::function<bool(const void* data, std::size_t size, std::string& error)>;

struct PngOptions {
    int level = 2;    // zlib compression level
    int bands = 0;    // parallel bands; 0 = one per processor core
};

bool encode_png(int width, int height, const RowSource& rows, const ByteSink& out, std::string& error,
                const PngOptions& options = {});

}  // namespace lumicrop
