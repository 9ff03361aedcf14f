// Straight lines by the incremental midpoint rule, with bounds of their own.
#include "raster/line.h"

#include "raster/display.h"

#include <cstddef>
#include <utility>

namespace raster {

namespace {

// The line's own bounds reach column 319 and row 199, which PutPixel never writes.
void StoreLinePixel(int16_t x, int16_t y, uint8_t c) {
    if (x > 0 && x < ScreenWidth && y > 0 && y < ScreenHeight) {
        BackBuffer[static_cast<size_t>(y * ScreenWidth + x)] = c;
    }
}

} // namespace

// The differences, the error term and the position are 16-bit registers: end points more than
// 32767 apart wrap them, and a line whose major extent wraps negative draws nothing.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t c) {
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int16_t dx = static_cast<int16_t>(x2 - x1);
    const int16_t dy = static_cast<int16_t>(y2 - y1);
    const int16_t sy = dy >= 0 ? 1 : -1;
    const int16_t absDy = static_cast<int16_t>(dy >= 0 ? dy : -dy);

    // An exact 45-degree line and a single point walk along y.
    const bool xMajor = absDy < dx;
    const int16_t major = xMajor ? dx : absDy;
    const int16_t minor = xMajor ? absDy : dx;
    const int16_t straight = static_cast<int16_t>(2 * minor);
    const int16_t diagonal = static_cast<int16_t>(2 * static_cast<int16_t>(minor - major));
    int16_t err = static_cast<int16_t>(2 * minor - major);

    int16_t x = x1;
    int16_t y = y1;
    for (int32_t step = 0; step <= major; ++step) {
        StoreLinePixel(x, y, c);
        // An error of exactly 0 takes the diagonal step.
        const bool takeDiagonal = err >= 0;
        err = static_cast<int16_t>(err + (takeDiagonal ? diagonal : straight));
        if (xMajor || takeDiagonal) {
            x = static_cast<int16_t>(x + 1);
        }
        if (!xMajor || takeDiagonal) {
            y = static_cast<int16_t>(y + sy);
        }
    }
}

} // namespace raster
