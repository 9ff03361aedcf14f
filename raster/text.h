// Text in the BIOS ROM's 8x8 character set, drawn into the back buffer.
#pragma once

#include "raster/short_string.h"

#include <cstdint>

namespace raster {

// Whether column col (0 the leftmost) of row row (0 the top) of the glyph of ch is ink. The ROM
// byte is read on every call, so the glyphs are whatever the stand-in PC's memory holds at
// 0FFA6Eh; codes 128..255 read the bytes past the table, which hold no ink. A column beyond 7 lies
// outside the cell and is never ink.
bool FontBit(uint8_t ch, uint8_t col, uint8_t row);

// Draws the ink of ch's glyph with the cell's top-left corner at (x, y), columns outer and rows
// inner, every pixel through PutPixel; the background of the cell is left as it was.
void DrawChar(int16_t x, int16_t y, uint8_t ch, uint8_t c);

// Draws text on one row of cells from (x, y), 8 pixels per character, clipped to the drawable
// area and never wrapped. The text ends at a character 0 from its second character on; the first
// character is always drawn, so an empty text draws the (inkless) glyph of character 0 and a text
// that starts with a character 0 goes on after it.
// Every cell is drawn a glyph row at a time, each row's ink cut to the drawable columns, and the
// rows and cells outside the drawable area skipped.
void OutText(int16_t x, int16_t y, ShortString text, uint8_t c);

// The same text with every cell drawn by DrawChar, pixel by pixel: the plain definition OutText
// must equal, which it is checked and measured against. Built only into
// kalidrome_raster_reference, which tests and benchmarks link and no program does.
void OutTextReference(int16_t x, int16_t y, ShortString text, uint8_t c);

// The cells of a text, as OutText lays them out, each drawn by draw.
using CellRoutine = void (*)(int16_t x, int16_t y, uint8_t ch, uint8_t c);
void DrawCells(int16_t x, int16_t y, ShortString text, uint8_t c, CellRoutine draw);

} // namespace raster
