// Scaling the 320x200 picture to the window by our own integer arithmetic, so that every renderer
// shows the same window pixels.
#pragma once

#include "platform/frontends/window/window_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// One output column's (or row's) share of the screen: the screen column First with the weight
// 256 - Weight, blended with the column Second with the weight Weight (out of 256). Weight is 0
// wherever the output pixel lies wholly inside one screen pixel.
struct ScaleTap {
    uint16_t First = 0;
    uint16_t Second = 0;
    uint16_t Weight = 0;
    friend bool operator==(const ScaleTap&, const ScaleTap&) = default;
};

// The taps for one window size and setting, worked out once per size.
struct PictureScale {
    WindowArea Target;
    std::vector<ScaleTap> Columns; // one for each column of the target
    std::vector<ScaleTap> Rows;    // one for each row of the target
};

// Nearest and Integer: each output pixel takes the screen pixel its middle falls in. Sharp: the
// screen drawn as whole blocks (ScaleX x ScaleY each) and that smoothed down to the target by a
// two-tap linear filter sampled at the middle of each output pixel, as a graphics card's linear
// filter does; so inside a block the pixel is its own colour and only block edges blend.
PictureScale MakePictureScale(const WindowPicture& picture, Scaling scale);

// Two 0xXXRRGGBB colours mixed byte by byte, the second with weight (0..256) out of 256, rounded.
uint32_t BlendColours(uint32_t first, uint32_t second, uint32_t weight);

// Draws the screen (320x200 DAC indices, through colours) into the target area of out, a picture
// of 32-bit pixels pitch pixels apart from row to row; nothing outside the target is touched.
// rows is scratch space kept by the caller between frames.
void DrawScaledPicture(const PictureScale& scale, const uint8_t* screen,
                       const uint32_t (&colours)[256], uint32_t* out, size_t pitch,
                       std::vector<uint32_t>& rows);

} // namespace platform
