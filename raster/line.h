// Straight lines by the incremental midpoint rule, stored straight into the back buffer.
#pragma once

#include <cstdint>

namespace raster {

// The line from (x1, y1) to (x2, y2) in colour c, both end points included: one pixel per step
// along the major axis. Each pixel is stored when 0 < x < 320 and 0 < y < 200, which is one column
// and one row more than PutPixel's drawable area, at the right and at the bottom.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t c);

} // namespace raster
