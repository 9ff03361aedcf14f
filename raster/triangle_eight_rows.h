// The edge positions of eight consecutive rows of a triangle at once, the walk the AVX2 and
// AVX-512 fillers share.
#pragma once

#if defined(__x86_64__)

#include "raster/display.h"
#include "raster/triangle_paths.h"

#include <immintrin.h>

#include <cstdint>

namespace raster {

// The drawable area the fillers cut their rows and runs to.
inline constexpr int32_t FirstColumn = 1;
inline constexpr int32_t LastColumn = ScreenWidth - 2;
inline constexpr int32_t FirstRow = 1;
inline constexpr int32_t LastRow = ScreenHeight - 2;

// The low 32 bits of step * n, as the vector multiply gives them: n additions of step in 32-bit
// wrapping arithmetic.
inline int32_t WrapMultiply(int32_t step, int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(step) * static_cast<uint32_t>(n));
}

// Compiled for AVX2 and inline, so that each filler takes these steps into its own code, for its
// own processor: AVX-512 has all of AVX2, so its filler takes them in too.

// Rows first to first + 7.
[[gnu::target("avx2")]] inline __m256i EightRowsFrom(int32_t first) {
    return _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The positions on eight rows of the upper half's short edge, the lower half's and the long edge.
struct EightEdges {
    __m256i Upper;
    __m256i Lower;
    __m256i Long;
};

// The edges' positions on rows y: each edge's first position plus its slope times the rows from
// its first row, in 32-bit wrapping arithmetic (the low 32 bits of the multiplication).
[[gnu::target("avx2")]] inline EightEdges EdgesOnRows(const TriangleEdges& e, __m256i y) {
    const __m256i fromTop = _mm256_sub_epi32(y, _mm256_set1_epi32(e.TopY));
    const __m256i fromMiddle = _mm256_sub_epi32(y, _mm256_set1_epi32(e.MiddleY));
    return {_mm256_add_epi32(_mm256_set1_epi32(e.TopX),
                             _mm256_mullo_epi32(fromTop, _mm256_set1_epi32(e.TopToMiddle))),
            _mm256_add_epi32(_mm256_set1_epi32(e.MiddleX),
                             _mm256_mullo_epi32(fromMiddle, _mm256_set1_epi32(e.MiddleToBottom))),
            _mm256_add_epi32(_mm256_set1_epi32(e.TopX),
                             _mm256_mullo_epi32(fromTop, _mm256_set1_epi32(e.TopToBottom)))};
}

// How far each edge moves in eight rows.
[[gnu::target("avx2")]] inline EightEdges EightEdgeSteps(const TriangleEdges& e) {
    return {_mm256_set1_epi32(WrapMultiply(e.TopToMiddle, 8)),
            _mm256_set1_epi32(WrapMultiply(e.MiddleToBottom, 8)),
            _mm256_set1_epi32(WrapMultiply(e.TopToBottom, 8))};
}

// The same edges eight rows further on.
[[gnu::target("avx2")]] inline EightEdges NextEdges(const EightEdges& edges,
                                                    const EightEdges& steps) {
    return {_mm256_add_epi32(edges.Upper, steps.Upper), _mm256_add_epi32(edges.Lower, steps.Lower),
            _mm256_add_epi32(edges.Long, steps.Long)};
}

// Eight runs cut to the drawable columns: each run's first column, and its count of bytes.
struct EightCuts {
    __m256i Begin;
    __m256i Count;
};

// The runs between columns a and b of eight rows, cut to columns FirstColumn..LastColumn; a run
// the cut leaves empty, or on a row outside rows (a lane of all ones for each row to draw), gets
// a count of 0.
[[gnu::target("avx2")]] inline EightCuts CutToDrawable(__m256i a, __m256i b, __m256i rows) {
    const __m256i begin = _mm256_max_epi32(_mm256_min_epi32(a, b), _mm256_set1_epi32(FirstColumn));
    const __m256i end = _mm256_min_epi32(_mm256_max_epi32(a, b), _mm256_set1_epi32(LastColumn));
    const __m256i count = _mm256_and_si256(
        _mm256_max_epi32(_mm256_sub_epi32(_mm256_add_epi32(end, _mm256_set1_epi32(1)), begin),
                         _mm256_setzero_si256()),
        rows);
    return {begin, count};
}

} // namespace raster

#endif
