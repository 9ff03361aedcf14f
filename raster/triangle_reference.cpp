// The triangle fill as plainly written, the definition FillTriangle is held to.
#include "raster/triangle.h"

namespace raster {

void FillTriangleReference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                           int16_t c) {
    ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
}

} // namespace raster
