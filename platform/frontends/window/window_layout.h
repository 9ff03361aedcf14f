// Where the window puts the 320x200 picture, and at what scale, for each picture setting.
#pragma once

#include "platform/launch/watch_settings.h"

namespace platform {

struct WindowArea {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const WindowArea&, const WindowArea&) = default;
};

struct WindowPicture {
    // The part of the output the picture fills, centred; the rest stays black.
    WindowArea Target;
    // The whole multiples the pixels are first drawn at: for Sharp, the next ones at or above the
    // target's scale, smoothed down to it afterwards; for Integer, the target's own; 0 for Nearest.
    int ScaleX = 0;
    int ScaleY = 0;
};

// The largest area of the pixel shape's picture (4:3, or 8:5 for square pixels) that fits an
// output of width x height, centred.
WindowArea FitPicture(int width, int height, PixelShape aspect);

// How the picture is laid out on an output of width x height. Integer picks, among the whole
// multiples that fit, those whose pixel comes closest to the shape (for 4:3 the VGA's 5 wide by 6
// tall, so 5x6 at 1600x1200 and 4x5 at 1280x1000; for square one multiple for both), the largest
// of equally close ones; on an output smaller than 320x200 it falls back to Nearest.
WindowPicture PlacePicture(int width, int height, Scaling scale, PixelShape aspect);

} // namespace platform
