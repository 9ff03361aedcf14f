// Filled discs over the square about a centre.
#pragma once

#include <cstdint>

namespace raster {

// Every point (cx + dx, cy + dy) with |dx|, |dy| <= r whose distance from the centre is at most
// r + 1, in colour c, clipped by PutPixel. The test uses r + 1, not r, so r = 1 and r = 2 give full
// 3x3 and 5x5 squares and r = 3 the 7x7 square without its corners; r < 0 draws nothing.
void FillCircle(int16_t cx, int16_t cy, int16_t r, uint8_t c);

} // namespace raster
