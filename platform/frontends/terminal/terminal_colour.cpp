// The xterm 256-colour palette and the choice of its nearest entry.
#include "platform/frontends/terminal/terminal_colour.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {

// The six intensities of each axis of the colour cube: not evenly spaced, the first step is wide.
constexpr std::array<uint8_t, 6> CubeLevels{0, 95, 135, 175, 215, 255};
constexpr int CubeEntries = 216;

int SquaredDistance(RgbColour a, RgbColour b) {
    const int red = a.Red - b.Red;
    const int green = a.Green - b.Green;
    const int blue = a.Blue - b.Blue;
    return red * red + green * green + blue * blue;
}

} // namespace

RgbColour XtermColour(int index) {
    const int entry = index - FirstFixedXtermColour;
    if (entry < CubeEntries) {
        return {CubeLevels[static_cast<size_t>(entry / 36)],
                CubeLevels[static_cast<size_t>(entry / 6 % 6)],
                CubeLevels[static_cast<size_t>(entry % 6)]};
    }
    // The grey ramp runs from 8 to 238 in steps of 10, never reaching the cube's black or white.
    const auto grey = static_cast<uint8_t>(8 + 10 * (entry - CubeEntries));
    return {grey, grey, grey};
}

uint8_t NearestXtermColour(RgbColour c) {
    int best = FirstFixedXtermColour;
    int bestDistance = SquaredDistance(c, XtermColour(best));
    for (int index = best + 1; index < XtermColourCount; ++index) {
        const int distance = SquaredDistance(c, XtermColour(index));
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return static_cast<uint8_t>(best);
}

} // namespace platform
