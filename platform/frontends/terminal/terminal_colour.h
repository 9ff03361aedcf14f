// Colours for a terminal: 24-bit, or the nearest entry of the xterm 256-colour palette.
#pragma once

#include <cstdint>

namespace platform {

struct RgbColour {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// Entries 16..255 of the xterm palette are the same on every terminal that has 256 colours: a
// 6x6x6 colour cube (16..231) and a 24-step grey ramp (232..255). Entries 0..15 are the themeable
// system colours, and are never chosen.
constexpr int FirstFixedXtermColour = 16;
constexpr int XtermColourCount = 256;

// The colour of entry index, FirstFixedXtermColour <= index < XtermColourCount.
RgbColour XtermColour(int index);

// The fixed entry nearest to c by squared distance in RGB; the lowest index wins a tie.
uint8_t NearestXtermColour(RgbColour c);

} // namespace platform
