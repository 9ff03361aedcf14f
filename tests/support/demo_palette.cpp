// The demo's palette: the driver's ramps and the VGA's defaults above them.
#include "tests/support/demo_palette.h"

#include <cstddef>

namespace support {

namespace {

// The VGA BIOS's defaults for the entries the demo never writes: its dim, pale hue group runs
// from green through cyan back towards blue at levels 11..16, and the last eight are black.
constexpr Rgb6 VgaDefaultsFrom241[15] = {
    {11, 16, 12}, {11, 16, 13}, {11, 16, 15}, {11, 16, 16}, {11, 15, 16},
    {11, 13, 16}, {11, 12, 16}, {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
};

std::array<Rgb6, 256> MakeDemoPalette() {
    std::array<Rgb6, 256> palette{};
    for (int e = 0; e < 256; ++e) {
        Rgb6& entry = palette[static_cast<size_t>(e)];
        if (e <= 80) {
            entry = {0, 0, static_cast<uint8_t>(e * 60 / 80)};
        } else if (e <= 160) {
            entry = {0, static_cast<uint8_t>((e - 80) * 60 / 80), 63};
        } else if (e <= 240) {
            entry = {static_cast<uint8_t>((e - 160) * 60 / 80), 63, 63};
        } else {
            entry = VgaDefaultsFrom241[e - 241];
        }
    }
    return palette;
}

uint8_t Widen(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

} // namespace

const std::array<Rgb6, 256>& DemoPalette() {
    static const std::array<Rgb6, 256> palette = MakeDemoPalette();
    return palette;
}

std::array<uint8_t, 3> DemoColour(int index) {
    const Rgb6& entry = DemoPalette()[static_cast<size_t>(index)];
    return {Widen(entry.Red), Widen(entry.Green), Widen(entry.Blue)};
}

} // namespace support
