// Text in the BIOS ROM's 8x8 character set, drawn into the back buffer.
#include "raster/text.h"

#include "platform/pc/pc.h"
#include "raster/display.h"

namespace raster {

namespace {

constexpr int CellSize = 8;

} // namespace

bool FontBit(uint8_t ch, uint8_t col, uint8_t row) {
    if (col >= CellSize) {
        return false;
    }
    const uint32_t address = platform::RomFontAddress + ch * uint32_t{CellSize} + row;
    const uint8_t bits = *platform::PhysicalAddress(address);
    return ((bits >> (7 - col)) & 1) != 0;
}

void DrawChar(int16_t x, int16_t y, uint8_t ch, uint8_t c) {
    for (uint8_t col = 0; col < CellSize; ++col) {
        for (uint8_t row = 0; row < CellSize; ++row) {
            if (FontBit(ch, col, row)) {
                PutPixel(int32_t{x} + col, int32_t{y} + row, c);
            }
        }
    }
}

void OutText(int16_t x, int16_t y, ShortString text, uint8_t c) {
    // The terminating character 0 goes after the text when there is room for it; a text of 255
    // characters has none and simply runs to its end.
    text.Append('\0');
    DrawChar(x, y, text.At(0), c);
    for (int k = 1; k < text.Length() && text.At(k) != 0; ++k) {
        // A cell position is a signed 16-bit value and keeps its low bits.
        DrawChar(static_cast<int16_t>(x + CellSize * k), y, text.At(k), c);
    }
}

} // namespace raster
