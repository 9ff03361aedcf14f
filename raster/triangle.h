// Flat-filled and additive triangles, scanned row by row in 8-bit fixed point.
#pragma once

#include <cstdint>

namespace raster {

// Fills the triangle (x1, y1), (x2, y2), (x3, y3) with the palette index in the low 8 bits of c.
// Rows from one below the top vertex down to the bottom vertex get one span each; the top vertex's
// row is never filled, and a triangle whose three rows are equal draws nothing. The span ends come
// from edge positions advanced by truncated slopes, so they may fall short of the corners.
void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t c);

// The same fill row by row through ScanTriangle and HLine, every row visited, off the screen or
// not: the plain definition FillTriangle must equal, which it is checked and measured against.
// Built only into kalidrome_raster_reference, which tests and benchmarks link and no program does.
void FillTriangleReference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                           int16_t c);

// Adds amount over exactly the rows and spans that FillTriangle would fill (see AddHLine).
void AddTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                 int16_t amount);

// Draws one row of a triangle: columns xa..xb, in either order, of row y, with the colour or amount
// the filler was given.
using SpanRoutine = void (*)(int16_t xa, int16_t xb, int16_t y, int16_t value);

// The row walk both fillers share: hands every row's span, from the top down, to span. Corners
// further apart than the 32-bit positions and slopes can hold make them wrap, and columns and rows
// are handed on as their low 16 bits.
void ScanTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t value, SpanRoutine span);

// The span FillTriangle's rows take when they are scanned: HLine in the colour's low 8 bits.
void FillSpan(int16_t xa, int16_t xb, int16_t y, int16_t c);

} // namespace raster
