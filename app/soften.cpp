// The soften filter: one pass over the back buffer, in place, with no second buffer.
#include "app/soften.h"

#include "app/soften_paths.h"
#include "raster/cpu_path.h"
#include "raster/display.h"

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

// The same sums in the same order as the reference. The one value the chain passes on, the new
// left neighbour, is the value just stored, so it is kept rather than read back: the reference
// waits for each store to come back from memory before the next pixel can start.
void SoftenBaseline() {
    uint8_t* const pixels = raster::BackBuffer.data();
    uint32_t left = pixels[SoftenBegin - 1];
    for (size_t k = SoftenBegin; k < SoftenEnd; ++k) {
        left = (left + pixels[k - Row] + pixels[k + Row] + pixels[k + 1]) >> 2;
        pixels[k] = static_cast<uint8_t>(left);
    }
}

void Soften() {
#if defined(__x86_64__)
    if (raster::ActiveCpuPath() == raster::CpuPath::Avx2) {
        SoftenAvx2();
        return;
    }
#endif
    SoftenBaseline();
}

} // namespace app
