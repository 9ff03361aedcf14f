// The DAC palette the demo runs with, written out independently of the system's own code.
#pragma once

#include <array>
#include <cstdint>

namespace support {

struct Rgb6 {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
};

// Entries 0..240 as the driver's three ramps leave them (black to blue, blue to cyan, cyan to
// white, the later write standing at 80 and 160), 241..255 as the switch to mode 13h leaves them:
// the last seven hues of the VGA's dim, pale group and eight blacks. Six bits a component.
const std::array<Rgb6, 256>& DemoPalette();

// The same widened to eight bits, (v << 2) | (v >> 4), as files and the window show it.
std::array<uint8_t, 3> DemoColour(int index);

} // namespace support
