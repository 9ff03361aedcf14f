// Mode 13h's picture as it leaves the machine: 320 by 200 palette indices and the DAC's 256
// colours.
//
// The one definition of the screen's size and the DAC's entries, shared by the raster layer, the
// VGA, the frontends and the file formats, which take a picture in these terms as parameters.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Mode 13h's screen: 320 by 200 pixels, a byte each, row after row in video memory.
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;

// The shape of one pixel on a screen that shows the picture: the window's and the terminal's.
enum class PixelShape {
    Vga,    // the VGA monitor's 4:3 picture: each pixel 1.2 times as tall as it is wide
    Square, // 320x200 at 8:5
};

// One DAC entry: red, green and blue, six bits each (0..63).
struct DacEntry {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;

    friend bool operator==(const DacEntry&, const DacEntry&) = default;
};
using DacPalette = std::array<DacEntry, 256>;

// A six-bit DAC value widened to eight bits with its top bits repeated, so 63 becomes 255.
constexpr uint8_t ExpandDacValue(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

} // namespace platform
