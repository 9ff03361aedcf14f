// The soften filter: one pass over the back buffer, in place, with no second buffer.
#include "app/soften.h"

#include "raster/display.h"

#include <cstdint>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;

} // namespace

void Soften() {
    uint8_t* const pixels = raster::BackBuffer.data();
    for (size_t k = SoftenBegin; k < SoftenEnd; ++k) {
        const uint16_t sum = static_cast<uint16_t>(pixels[k - Row] + pixels[k + Row] +
                                                   pixels[k - 1] + pixels[k + 1]);
        pixels[k] = static_cast<uint8_t>(sum >> 2);
    }
}

} // namespace app
