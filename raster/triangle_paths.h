// The triangle filler's code paths that take a sorted triangle's edges and fill it whole.
#pragma once

#include <cstdint>

namespace raster {

// A triangle whose corners are ordered by row (TopY <= MiddleY <= BottomY) and are all 16-bit
// values, as FillTriangle hands it on: the top and middle corners' columns in 8-bit fixed point,
// and the three edges' slopes per row as EdgeSlope gives them. Rows TopY + 1 .. MiddleY run from
// the edge top-middle to the edge top-bottom, rows MiddleY + 1 .. BottomY from the edge
// middle-bottom to the edge top-bottom.
struct TriangleEdges {
    int32_t TopY;
    int32_t MiddleY;
    int32_t BottomY;
    int32_t TopX;
    int32_t MiddleX;
    int32_t TopToMiddle;
    int32_t MiddleToBottom;
    int32_t TopToBottom;
};

#if defined(__x86_64__)
// FillTriangle whole, the corners sorted and the edges formed in its own code, the rows that lie
// in the drawable area filled eight at a time, each run's first 32 bytes merged with what the
// picture holds; only for processors with AVX2.
void FillTriangleAvx2(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                      int16_t c);

// Fills the rows of edges that lie in the drawable area in colour c, eight rows at a time, each
// run stored under a mask of its bytes; only for processors with AVX-512BW.
void FillEdgesAvx512(const TriangleEdges& edges, uint8_t c);
#endif

} // namespace raster
