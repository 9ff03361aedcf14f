// What text should look like, worked out from the ROM character set's table itself: the oracle
// for the tests of everything that draws text.
#pragma once

#include "raster/display.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace support {

using Picture = std::array<uint8_t, raster::BufferSize>;

// Paints the ink of ch's glyph, cell at (x, y), into picture in colour c, keeping to columns
// 1..318 and rows 1..198. Codes 128..255 have no glyph and paint nothing.
void PaintGlyph(Picture& picture, int x, int y, uint8_t ch, uint8_t c);

// Paints every character of cells, one after the other, from (x, y), 8 pixels apart.
void PaintCells(Picture& picture, int x, int y, std::string_view cells, uint8_t c);

// A picture in which neighbouring pixels differ, so a stray or missing store shows.
Picture PatternPicture();

} // namespace support
