// Text as plainly written, every cell pixel by pixel: the definition OutText is held to.
#include "raster/text.h"

namespace raster {

void OutTextReference(int16_t x, int16_t y, ShortString text, uint8_t c) {
    DrawCells(x, y, text, c, DrawChar);
}

} // namespace raster
