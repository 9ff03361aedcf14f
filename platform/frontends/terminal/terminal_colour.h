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

// Ordered dithering: a 4x4 Bayer matrix of thresholds, one for each position of a picture cell
// modulo 4 in each direction, so that neighbouring cells of one colour mix two entries in the
// proportion that averages to it. A colour the palette has exactly comes out the same everywhere.
constexpr int DitherSize = 4;
constexpr int DitherPositions = DitherSize * DitherSize;

// The threshold position of the cell at (x, y): 0..DitherPositions-1.
int DitherPosition(int x, int y);

// The fixed entry that shows c at a cell of the given threshold position. Greys (all three
// components within a few steps of each other) are dithered between the two nearest of the
// grey ramp and the cube's greys, every other colour between the two cube levels around it on
// each axis of the colour cube.
uint8_t DitheredXtermColour(RgbColour c, int position);

} // namespace platform
