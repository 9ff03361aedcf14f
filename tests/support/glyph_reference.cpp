// What text should look like, worked out from the ROM character set's table itself: the oracle
// for the tests of everything that draws text.
#include "tests/support/glyph_reference.h"

#include "platform/pc/rom_font.h"

namespace support {

void PaintGlyph(Picture& picture, int x, int y, uint8_t ch, uint8_t c) {
    if (ch >= platform::RomFontGlyphs) {
        return;
    }
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const bool ink = (platform::RomFont[ch][row] & (0x80 >> col)) != 0;
            const int px = x + col;
            const int py = y + row;
            if (ink && px >= 1 && px <= 318 && py >= 1 && py <= 198) {
                picture[static_cast<size_t>(py * raster::ScreenWidth + px)] = c;
            }
        }
    }
}

void PaintCells(Picture& picture, int x, int y, std::string_view cells, uint8_t c) {
    for (size_t k = 0; k < cells.size(); ++k) {
        PaintGlyph(picture, x + 8 * static_cast<int>(k), y, static_cast<uint8_t>(cells[k]), c);
    }
}

Picture PatternPicture() {
    Picture picture{};
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<uint8_t>((i * 7 + i / raster::ScreenWidth) % 251 + 1);
    }
    return picture;
}

} // namespace support
