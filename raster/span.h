// Horizontal spans in one colour and additive spans, the rows that the triangle fillers are made
// of.
#pragma once

#include <cstdint>

namespace raster {

// Pixels x1..x2 of row y, both ends included and in either order, in colour c. Every pixel is
// clipped by PutPixel's drawable area.
void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t c);

// Adds amount to pixels x1..x2 of row y, both ends included and in either order. The sum is a
// signed 16-bit value limited above to 255 but not below: a pixel holding 10 with amount -20
// becomes 246. Pixels outside the drawable area are neither read nor written.
void AddHLine(int16_t x1, int16_t x2, int16_t y, int16_t amount);

} // namespace raster
