// Filled discs: one floating-point distance per point of the square about the centre.
#include "raster/circle.h"

#include "platform/x87/extended.h"
#include "raster/display.h"

namespace raster {

void FillCircle(int16_t cx, int16_t cy, int16_t r, uint8_t c) {
    using x87::Extended;
    if (r < 0) {
        return;
    }
    const Extended reach = static_cast<Extended>(r) + Extended{1};
    for (int32_t dx = -r; dx <= r; ++dx) {
        for (int32_t dy = -r; dy <= r; ++dy) {
            // At most 2 * 32767^2, so the squares fit 32 bits.
            const int32_t squares = dx * dx + dy * dy;
            if (x87::Sqrt(static_cast<Extended>(squares)) <= reach) {
                PutPixel(cx + dx, cy + dy, c);
            }
        }
    }
}

} // namespace raster
