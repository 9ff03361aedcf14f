// A triangle's corners ordered by row and its edges' slopes: the steps every filler takes first.
#pragma once

#include "raster/triangle_paths.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace raster {

// Inline, so that a vector filler compiled for its own processor takes these steps into its code
// rather than calling them, which measured about 0.15 µs a frame slower with AVX2.

struct Corner {
    int32_t X;
    int32_t Y;
};

// Positions and slopes live in 32-bit registers; far-apart corners make them wrap, which is written
// out here rather than left to signed overflow.
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// x * 256: eight fraction bits.
inline int32_t ToFixed(int32_t x) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) << 8);
}

// The change of an edge's fixed-point position per row, truncated toward zero; a horizontal edge
// does not move. Rows more than 2^31 apart wrap the difference negative; the one quotient that
// then does not fit 32 bits, the most negative value over -1, wraps instead of faulting.
inline int32_t EdgeSlope(Corner from, Corner to) {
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

// Moves the corner with the greater row second; equal rows are never exchanged.
inline void CompareExchange(Corner& first, Corner& second) {
    if (first.Y > second.Y) {
        std::swap(first, second);
    }
}

// The corners ordered by row with the three compare-and-exchange steps, in this order.
struct Sorted {
    Corner Top;
    Corner Middle;
    Corner Bottom;
};

inline Sorted SortByRow(Corner top, Corner middle, Corner bottom) {
    CompareExchange(top, middle);
    CompareExchange(top, bottom);
    CompareExchange(middle, bottom);
    return {top, middle, bottom};
}

inline bool Fits16(int32_t v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Whether all six coordinates are 16-bit values, which the fillers that jump to a row need (see
// FillTriangle); other corners take ScanTriangle itself.
inline bool AllFit16(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    return Fits16(x1) && Fits16(y1) && Fits16(x2) && Fits16(y2) && Fits16(x3) && Fits16(y3);
}

// The sorted corners' edges, as the fillers of whole triangles take them.
inline TriangleEdges EdgesOf(const Sorted& s) {
    return {s.Top.Y,
            s.Middle.Y,
            s.Bottom.Y,
            ToFixed(s.Top.X),
            ToFixed(s.Middle.X),
            EdgeSlope(s.Top, s.Middle),
            EdgeSlope(s.Middle, s.Bottom),
            EdgeSlope(s.Top, s.Bottom)};
}

} // namespace raster
