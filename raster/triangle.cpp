// Flat-filled and additive triangles: vertices ordered by row, two edges walked in 8-bit fixed
// point.
#include "raster/triangle.h"

#include "raster/span.h"

#include <utility>

namespace raster {

namespace {

struct Corner {
    int32_t X;
    int32_t Y;
};

// Positions and slopes live in 32-bit registers; far-apart corners make them wrap, which is written
// out here rather than left to signed overflow.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// x * 256: eight fraction bits.
int32_t ToFixed(int32_t x) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) << 8);
}

// The change of an edge's fixed-point position per row, truncated toward zero; a horizontal edge
// does not move. Rows more than 2^31 apart wrap the difference negative; the one quotient that
// then does not fit 32 bits, the most negative value over -1, wraps instead of faulting.
int32_t EdgeSlope(Corner from, Corner to) {
    const int32_t dy = WrapSub(to.Y, from.Y);
    const int32_t run = ToFixed(WrapSub(to.X, from.X));
    if (dy == 0) {
        return 0;
    }
    if (dy == -1) {
        return WrapSub(0, run);
    }
    return run / dy;
}

// A fixed-point position as a pixel column, truncated toward zero: a negative position is raised
// by 255 before the arithmetic shift, so -327 gives -1, not -2. Columns go on in 16 bits.
int16_t ToColumn(int32_t position) {
    const int32_t raised = position < 0 ? position + 255 : position;
    return static_cast<int16_t>(raised >> 8);
}

// Moves the corner with the greater row second; equal rows are never exchanged.
void CompareExchange(Corner& first, Corner& second) {
    if (first.Y > second.Y) {
        std::swap(first, second);
    }
}

// The palette index is the colour's low 8 bits.
void FillSpan(int16_t xa, int16_t xb, int16_t y, int16_t c) {
    HLine(xa, xb, y, static_cast<uint8_t>(c));
}

} // namespace

void ScanTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t value, SpanRoutine span) {
    Corner top{x1, y1};
    Corner middle{x2, y2};
    Corner bottom{x3, y3};
    CompareExchange(top, middle);
    CompareExchange(top, bottom);
    CompareExchange(middle, bottom);
    const int32_t s12 = EdgeSlope(top, middle);
    const int32_t s13 = EdgeSlope(top, bottom);
    const int32_t s23 = EdgeSlope(middle, bottom);

    // Each row is stepped to before it is drawn, so the top vertex's row is never filled; a flat
    // top has no upper half, and a flat bottom's last row is the upper half's last.
    int32_t a = ToFixed(top.X);
    int32_t b = a;
    int32_t y = top.Y;
    while (y != middle.Y) {
        ++y;
        a = WrapAdd(a, s12);
        b = WrapAdd(b, s13);
        span(ToColumn(a), ToColumn(b), static_cast<int16_t>(y), value);
    }
    a = ToFixed(middle.X);
    while (y != bottom.Y) {
        ++y;
        a = WrapAdd(a, s23);
        b = WrapAdd(b, s13);
        span(ToColumn(a), ToColumn(b), static_cast<int16_t>(y), value);
    }
}

void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t c) {
    ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
}

void AddTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                 int16_t amount) {
    ScanTriangle(x1, y1, x2, y2, x3, y3, amount, AddHLine);
}

} // namespace raster
