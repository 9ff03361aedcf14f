// The triangle filler eight rows at a time, for x86-64 processors with AVX-512BW.
//
// Method. The rows of both halves are one walk from the first visible row to the last: the edge
// positions of eight consecutive rows are formed at once, each row taking the upper half's short
// edge or the lower half's by whether it lies above or below the middle corner, and cut to the
// drawable area as StoreSpan cuts them; then each of the eight runs is one store under a mask of
// its bytes, nothing read and nothing outside the run written. Only a group with a run longer than
// 64 bytes takes a loop of stores for it.
//
// Why it gives ScanTriangle's bytes. The walk steps each row to before it is drawn: row y of the
// upper half (TopY < y <= MiddleY) has its short edge at TopX + (y - TopY) * TopToMiddle, and row
// y of the lower half (MiddleY < y <= BottomY) at MiddleX + (y - MiddleY) * MiddleToBottom; the
// long edge goes on through both halves, at TopX + (y - TopY) * TopToBottom, since the lower half
// starts from where the upper half left it. All of it is 32-bit wrapping arithmetic, where y - TopY
// additions of a slope are one multiplication by y - TopY (its low 32 bits, as a vector multiply
// gives them), so every row lands on the positions ScanTriangle steps it to. Rows outside rows
// 1..198 store nothing there either, as every corner is a 16-bit value and every row handed on is
// the row itself. A row's columns are ToColumn of its two positions, the smaller first, cut to
// columns 1..318; a row whose cut is empty, and the lanes of the last group past the last row, get
// a count of 0, whose mask holds no byte, and their stores write nothing.
//
// Why one walk. The two halves as two calls cost a set-up and a loop each, and the last group of
// rows of each mispredicts its loop's exit; eight runs stored without a test of each run's length
// leave one branch a group. One triangle of the demo's sphere covers about 45 rows. With AVX2,
// whose runs are merged into the 32 bytes they cover (read, blended, written back), the same walk
// measured slower than the two halves (triangle.cpp): 2.9 against 2.7 us for a frame's faces.
#if defined(__x86_64__)

#include "raster/display.h"
#include "raster/triangle_eight_rows.h"
#include "raster/triangle_paths.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace raster {

namespace {

// Every processor with AVX-512BW has BMI2, whose bzhi makes a run's mask of its count.
#define KALIDROME_AVX512 gnu::target("avx512f,avx512bw,bmi2")

// Eight consecutive rows, Y to Y + 7, and the edges' positions on them.
struct EightRows {
    __m256i Y;
    EightEdges Edges;
};

// The eight runs of a group: where each starts in the picture and how many bytes it has, 0 for
// none.
struct EightRuns {
    alignas(32) std::array<int32_t, 8> Offset;
    alignas(32) std::array<int32_t, 8> Count;
};

[[KALIDROME_AVX512]] __m256i Spread(int32_t v) {
    return _mm256_set1_epi32(v);
}

// The walk's first group, from row first.
[[KALIDROME_AVX512]] EightRows FirstRows(const TriangleEdges& e, int32_t first) {
    const __m256i y = EightRowsFrom(first);
    return {y, EdgesOnRows(e, y)};
}

// The same rows 8 further on.
[[KALIDROME_AVX512]] EightRows NextRows(const EightRows& rows, const EightRows& eightSteps) {
    return {_mm256_add_epi32(rows.Y, eightSteps.Y), NextEdges(rows.Edges, eightSteps.Edges)};
}

// ToColumn of eight positions at once: raised by 255 where negative (the sign, shifted right
// arithmetically, is all ones there), shifted right arithmetically by 8, and narrowed to the low
// 16 bits, sign-extended back.
[[KALIDROME_AVX512]] __m256i ToColumns(__m256i positions) {
    const __m256i raise = _mm256_and_si256(_mm256_srai_epi32(positions, 31), Spread(255));
    const __m256i columns = _mm256_srai_epi32(_mm256_add_epi32(positions, raise), 8);
    return _mm256_srai_epi32(_mm256_slli_epi32(columns, 16), 16);
}

// The runs of a group, as StoreSpan cuts them; returns the longest run's count.
[[KALIDROME_AVX512]] __m256i CutRuns(const EightRows& rows, int32_t middleY, int32_t last,
                                     EightRuns& runs) {
    const __m256i upper = _mm256_cmpgt_epi32(Spread(middleY + 1), rows.Y);
    const __m256i a = ToColumns(_mm256_blendv_epi8(rows.Edges.Lower, rows.Edges.Upper, upper));
    const __m256i b = ToColumns(rows.Edges.Long);
    const __m256i inside = _mm256_cmpgt_epi32(Spread(last + 1), rows.Y);
    const EightCuts cuts = CutToDrawable(a, b, inside);
    const __m256i begin = cuts.Begin;
    const __m256i count = cuts.Count;
    // A run of no bytes still needs a place inside the picture for its store.
    const __m256i row = _mm256_min_epi32(rows.Y, Spread(last));
    const __m256i rowStart = _mm256_add_epi32(_mm256_slli_epi32(row, 8), _mm256_slli_epi32(row, 6));
    const __m256i offset = _mm256_add_epi32(rowStart, _mm256_min_epi32(begin, Spread(LastColumn)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Offset.data()), offset);
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Count.data()), count);
    return count;
}

// Whether any of the counts is greater than limit.
[[KALIDROME_AVX512]] bool AnyLonger(__m256i counts, int32_t limit) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(counts, Spread(limit))) != 0;
}

// A run of 0 to 64 bytes from p, stored under a mask of its bytes.
[[KALIDROME_AVX512]] void MaskRun(uint8_t* p, int32_t count, __m512i colour) {
    _mm512_mask_storeu_epi8(p, _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(count)), colour);
}

[[KALIDROME_AVX512]] void StoreRunAvx512(uint8_t* p, int32_t count, __m512i colour) {
    while (count > 64) {
        _mm512_storeu_si512(p, colour);
        p += 64;
        count -= 64;
    }
    MaskRun(p, count, colour);
}

// The first visible row and the last: rows TopY + 1 .. BottomY cut to rows 1..198.
struct Visible {
    int32_t First;
    int32_t Last;
};

Visible VisibleRows(const TriangleEdges& e) {
    return {std::max(e.TopY + 1, FirstRow), std::min(e.BottomY, LastRow)};
}

[[KALIDROME_AVX512]] EightRows EightSteps(const TriangleEdges& e) {
    return {Spread(8), EightEdgeSteps(e)};
}

} // namespace

[[KALIDROME_AVX512]] void FillEdgesAvx512(const TriangleEdges& edges, uint8_t c) {
    const Visible visible = VisibleRows(edges);
    if (visible.First > visible.Last) {
        return;
    }
    const EightRows steps = EightSteps(edges);
    const __m512i colour = _mm512_set1_epi8(static_cast<char>(c));
    uint8_t* const pixels = BackBuffer.data();
    EightRows rows = FirstRows(edges, visible.First);
    EightRuns runs;
    for (int32_t y = visible.First; y <= visible.Last; y += 8) {
        const __m256i counts = CutRuns(rows, edges.MiddleY, visible.Last, runs);
        if (AnyLonger(counts, 64)) [[unlikely]] {
            for (size_t k = 0; k < 8; ++k) {
                StoreRunAvx512(pixels + runs.Offset[k], runs.Count[k], colour);
            }
        } else {
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) {
                MaskRun(pixels + runs.Offset[k], runs.Count[k], colour);
            }
        }
        rows = NextRows(rows, steps);
    }
}

#undef KALIDROME_AVX512

} // namespace raster

#endif
