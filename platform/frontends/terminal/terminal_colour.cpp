// The xterm 256-colour palette and the choice of its nearest entry.
#include "platform/frontends/terminal/terminal_colour.h"

#include <algorithm>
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

namespace {

// The Bayer matrix: each entry's rank, so that any n of the 16 positions form an even pattern.
constexpr std::array<uint8_t, DitherPositions> Bayer{0, 8,  2, 10, 12, 4, 14, 6,
                                                     3, 11, 1, 9,  15, 7, 13, 5};

// A colour is a grey when no two components differ by more than this.
constexpr int GreyTolerance = 6;

// Every grey the fixed entries show, darkest first, with its entry: the cube's six greys (its
// diagonal) and the ramp's 24.
struct Grey {
    int Level;
    uint8_t Entry;
};

constexpr std::array<Grey, 30> Greys = [] {
    std::array<Grey, 30> greys{};
    size_t n = 0;
    for (int ramp = 0; ramp < 24; ++ramp) {
        greys[n++] = {8 + 10 * ramp, static_cast<uint8_t>(232 + ramp)};
    }
    for (int cube = 0; cube < 6; ++cube) {
        greys[n++] = {CubeLevels[static_cast<size_t>(cube)],
                      static_cast<uint8_t>(FirstFixedXtermColour + 43 * cube)};
    }
    for (size_t i = 1; i < greys.size(); ++i) {
        for (size_t j = i; j > 0 && greys[j - 1].Level > greys[j].Level; --j) {
            const Grey t = greys[j];
            greys[j] = greys[j - 1];
            greys[j - 1] = t;
        }
    }
    return greys;
}();

// Picks lower or upper for value between them: upper when the value's share of the way up is
// above the position's threshold, so over the 16 positions upper is chosen in proportion.
bool TakeUpper(int value, int lower, int upper, int position) {
    if (upper == lower) {
        return false;
    }
    // value - lower > (rank + 0.5) / 16 * (upper - lower), in integers.
    const int rank = Bayer[static_cast<size_t>(position)];
    return 32 * (value - lower) > (2 * rank + 1) * (upper - lower);
}

// The cube level index chosen for one component.
int DitherAxis(int value, int position) {
    size_t upper = 1;
    while (upper + 1 < CubeLevels.size() && CubeLevels[upper] < value) {
        ++upper;
    }
    const int lo = CubeLevels[upper - 1];
    const int hi = CubeLevels[upper];
    return TakeUpper(value, lo, hi, position) ? static_cast<int>(upper)
                                              : static_cast<int>(upper - 1);
}

uint8_t DitherGrey(int value, int position) {
    size_t upper = 1;
    while (upper + 1 < Greys.size() && Greys[upper].Level < value) {
        ++upper;
    }
    const Grey& lo = Greys[upper - 1];
    const Grey& hi = Greys[upper];
    if (value <= lo.Level) {
        return lo.Entry;
    }
    return TakeUpper(value, lo.Level, hi.Level, position) ? hi.Entry : lo.Entry;
}

} // namespace

int DitherPosition(int x, int y) {
    return (y % DitherSize) * DitherSize + x % DitherSize;
}

uint8_t DitheredXtermColour(RgbColour c, int position) {
    const int high = std::max({c.Red, c.Green, c.Blue});
    const int low = std::min({c.Red, c.Green, c.Blue});
    if (high - low <= GreyTolerance) {
        return DitherGrey((c.Red + c.Green + c.Blue + 1) / 3, position);
    }
    return static_cast<uint8_t>(FirstFixedXtermColour + 36 * DitherAxis(c.Red, position) +
                                6 * DitherAxis(c.Green, position) + DitherAxis(c.Blue, position));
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
