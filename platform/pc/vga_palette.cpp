// The palette a switch to mode 13h loads into the DAC: the VGA's default 256 colours.
#include "platform/pc/vga.h"

#include <cstddef>

namespace platform {

namespace {

constexpr DacEntry CgaColours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr uint8_t GreyRamp[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The five levels of each hue group, lowest first: three intensities, each at high, moderate and
// low saturation.
constexpr uint8_t HueLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// A group walks the colour wheel in 24 steps from blue through magenta, red, yellow, green and
// cyan back towards blue; each step moves one component one level.
DacEntry Hue(const uint8_t (&level)[5], int step) {
    const uint8_t lo = level[0];
    const uint8_t hi = level[4];
    const int phase = step / 4;
    const int k = step % 4;
    const uint8_t rising = level[k];
    const uint8_t falling = level[4 - k];
    switch (phase) {
    case 0:
        return {rising, lo, hi}; // blue to magenta: red rises
    case 1:
        return {hi, lo, falling}; // magenta to red: blue falls
    case 2:
        return {hi, rising, lo}; // red to yellow: green rises
    case 3:
        return {falling, hi, lo}; // yellow to green: red falls
    case 4:
        return {lo, hi, rising}; // green to cyan: blue rises
    default:
        return {lo, falling, hi}; // cyan to blue: green falls
    }
}

DacPalette MakeDefaultPalette() {
    DacPalette palette{};
    for (int i = 0; i < 16; ++i) {
        palette[static_cast<std::size_t>(i)] = CgaColours[i];
        palette[static_cast<std::size_t>(16 + i)] = {GreyRamp[i], GreyRamp[i], GreyRamp[i]};
    }
    for (int group = 0; group < 9; ++group) {
        for (int step = 0; step < 24; ++step) {
            palette[static_cast<std::size_t>(32 + group * 24 + step)] = Hue(HueLevels[group], step);
        }
    }
    // Entries 248..255 stay black.
    return palette;
}

} // namespace

const DacPalette& DefaultPalette() {
    static const DacPalette palette = MakeDefaultPalette();
    return palette;
}

} // namespace platform
