// The soften filter as plainly written, the definition every faster form is held to.
#include "app/soften.h"

#include "raster/display.h"

#include <cstddef>
#include <cstdint>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;

} // namespace

void SoftenReference() {
    uint8_t* const pixels = raster::BackBuffer.data();
    for (size_t k = SoftenBegin; k < SoftenEnd; ++k) {
        const uint16_t sum = static_cast<uint16_t>(pixels[k - Row] + pixels[k + Row] +
                                                   pixels[k - 1] + pixels[k + 1]);
        pixels[k] = static_cast<uint8_t>(sum >> 2);
    }
}

} // namespace app
