// The VGA card's state as the frontends see it: video memory and the DAC's palette.
#pragma once

#include "platform/pc/screen.h"

#include <chrono>
#include <cstdint>

namespace platform {

// The 64,000 bytes of mode 13h video memory at A0000h.
const uint8_t* VideoMemory();

// The DAC's 256 entries as they stand.
const DacPalette& CurrentPalette();

// The palette a switch to mode 13h loads: the 16 CGA colours, a grey ramp, nine groups of 24 hues
// and eight blacks.
const DacPalette& DefaultPalette();

// Every port write, as a logic analyser on the bus would see it; for tests. nullptr detaches.
using PortMonitor = void (*)(uint16_t port, uint8_t value);
void AttachPortMonitor(PortMonitor monitor);

// Whether the display is in its vertical retrace at a time (not negative) after it started: it
// refreshes 70 times a second, 449 scan lines a refresh, and the last 49 lines are the retrace.
bool InVerticalRetrace(std::chrono::nanoseconds sinceStart);

} // namespace platform
