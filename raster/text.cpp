// Text in the BIOS ROM's 8x8 character set, drawn into the back buffer.
#include "raster/text.h"

#include "platform/pc/pc.h"
#include "raster/display.h"

#include <array>
#include <bit>
#include <cstring>

namespace raster {

namespace {

constexpr int CellSize = 8;

uint8_t GlyphRow(uint8_t ch, int row) {
    const uint32_t address =
        platform::RomFontAddress + ch * uint32_t{CellSize} + static_cast<uint32_t>(row);
    return *platform::PhysicalAddress(address);
}

// The glyph of ch where it lies in the ROM: its 8 row bytes, row 0 first. The addresses of every
// code's 8 bytes lie inside the stand-in PC's memory, so one look-up reaches all of them.
static_assert(platform::RomFontAddress + 256 * CellSize <= platform::PhysicalMemorySize);
const uint8_t* GlyphRows(uint8_t ch) {
    return platform::PhysicalAddress(platform::RomFontAddress + ch * uint32_t{CellSize});
}

// For every glyph row byte, the 8 bytes of a cell row that are ink, 0xFF each, in memory order:
// bit 7, the leftmost column, gives the first byte.
static_assert(std::endian::native == std::endian::little,
              "the ink masks are laid out for a little-endian picture");
constexpr std::array<uint64_t, 256> InkMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned col = 0; col < CellSize; ++col) {
            if ((bits >> (7 - col) & 1) != 0) {
                masks[bits] |= uint64_t{0xFF} << (8 * col);
            }
        }
    }
    return masks;
}();

// The glyphs' rows in the ROM, all 256 codes' 8 bytes each (the static_assert above): looked up
// once, as the stand-in PC's memory never moves.
const uint8_t* FontRows() {
    static const uint8_t* const rows = GlyphRows(0);
    return rows;
}

// The bytes of a cell row at column x that lie in the drawable columns 1..318, 0xFF each, in
// memory order; x must leave at least one of them there (-6 <= x <= 318).
uint64_t VisibleColumns(int32_t x) {
    const int32_t first = x < 1 ? 1 - x : 0;
    const int32_t last = x > ScreenWidth - 2 - (CellSize - 1) ? ScreenWidth - 2 - x : CellSize - 1;
    return (~uint64_t{0} << (8 * first)) & (~uint64_t{0} >> (8 * (CellSize - 1 - last)));
}

// Method: a cell is drawn a row at a time, the row's ink stored in one 8-byte masked store, the
// mask looked up by the glyph's row byte and cut to the drawable columns; rows outside the
// drawable rows, and cells with no drawable column, are skipped. Why it gives DrawChar's bytes:
// the pixels the mask keeps are exactly those that pass PutPixel's test, the ink pixels take c and
// the others keep what they held (the bytes outside the mask are written back as they were read),
// and the order in which DrawChar visits them cannot matter, as no pixel is visited twice. A
// skipped pixel is one PutPixel would not store; DrawChar's reads of the ROM change nothing. The
// 8 bytes of a drawn row lie inside the picture: the row is one of 1..198, and the first byte at
// least 6 columns before column 1, the last at most 7 after column 318.
void DrawCharFast(int16_t x, int16_t y, uint8_t ch, uint8_t c) {
    constexpr int32_t LastColumn = ScreenWidth - 2;
    constexpr int32_t LastRow = ScreenHeight - 2;
    const int32_t left = x;
    const int32_t top = y;
    if (left > LastColumn || left + CellSize - 1 < 1 || top > LastRow || top + CellSize - 1 < 1) {
        return;
    }
    const uint64_t columns = VisibleColumns(left);
    const int32_t firstRow = top < 1 ? 1 - top : 0;
    const int32_t endRow = top + CellSize - 1 > LastRow ? LastRow + 1 - top : CellSize;
    const uint64_t colour = uint64_t{c} * 0x0101010101010101U;
    const uint8_t* glyph = FontRows() + ch * size_t{CellSize};
    uint8_t* cell = BackBuffer.data() + (top + firstRow) * ScreenWidth + left;
    for (int32_t row = firstRow; row < endRow; ++row, cell += ScreenWidth) {
        const uint64_t ink = InkMasks[glyph[row]] & columns;
        uint64_t pixels;
        std::memcpy(&pixels, cell, 8);
        pixels = (pixels & ~ink) | (colour & ink);
        std::memcpy(cell, &pixels, 8);
    }
}

} // namespace

void DrawCells(int16_t x, int16_t y, ShortString text, uint8_t c, CellRoutine draw) {
    // The terminating character 0 goes after the text when there is room for it; a text of 255
    // characters has none and simply runs to its end.
    text.Append('\0');
    draw(x, y, text.At(0), c);
    for (int k = 1; k < text.Length() && text.At(k) != 0; ++k) {
        // A cell position is a signed 16-bit value and keeps its low bits.
        draw(static_cast<int16_t>(x + CellSize * k), y, text.At(k), c);
    }
}

bool FontBit(uint8_t ch, uint8_t col, uint8_t row) {
    if (col >= CellSize) {
        return false;
    }
    const uint8_t bits = GlyphRow(ch, row);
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
    DrawCells(x, y, text, c, DrawCharFast);
}

} // namespace raster
