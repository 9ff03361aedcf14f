// The pace of a slower machine, which the keyboard poll keeps.
#pragma once

#include <cstdint>

namespace platform {

// Holds every frame to 1/fps seconds at the keyboard poll, as a machine that manages at most fps
// frames a second would; 0 lifts the limit.
void LimitFrameRate(uint32_t fps);

// Waits out what is left of the frame's period; the keyboard poll calls it once a frame.
void HoldFrame();

} // namespace platform
