// The triangle filler eight rows at a time, for x86-64 processors with AVX2.
//
// Method. The rows of both halves are one walk from the first visible row to the last, as with
// AVX-512 (triangle_avx512.cpp): the edge positions of eight consecutive rows are formed at once,
// each row taking the upper half's short edge or the lower half's by whether it lies above or below
// the middle corner, and cut to the drawable area. AVX2 has no store under a mask of bytes, so each
// row's first (up to) 32 bytes are one 32-byte word read, blended with the colour under a mask of
// the run's bytes from a table, and written back; the same word is then stored a second time, at
// the run's last 32 bytes when the run is longer than 32 (the word is all colour then, its mask
// full) and at the same place otherwise. So every row is one merge and two stores, with no branch
// on any row's length; only a group with a run longer than 64 bytes takes a loop of 32-byte stores
// for the middle of it.
//
// Why it gives ScanTriangle's bytes. The rows and their edge positions are the AVX-512 walk's: row
// y of the upper half (TopY < y <= MiddleY) has its short edge at TopX + (y - TopY) * TopToMiddle,
// row y of the lower half (MiddleY < y <= BottomY) at MiddleX + (y - MiddleY) * MiddleToBottom, and
// the long edge goes on through both at TopX + (y - TopY) * TopToBottom, in 32-bit wrapping
// arithmetic, where y - TopY additions of a slope are one multiplication (its low 32 bits, as the
// vector multiply gives them). Rows outside rows 1..198 store nothing there either, as every corner
// is a 16-bit value and every row handed on is the row itself.
//
// A row's columns are the positions shifted right arithmetically by 8, which rounds toward minus
// infinity, where ToColumn rounds toward zero and then keeps the low 16 bits; the cut to columns
// 1..318 makes the two agree. The k-th position of an edge, 0 <= k <= its rows, lies between the
// fixed-point positions of its two corners, as k times the truncated slope is at most the whole
// step between them and has its sign; the corners are 16-bit columns, so every column of a row of
// the triangle is a 16-bit value with either rounding, and keeping its low 16 bits changes nothing.
// The two roundings differ only for a negative position that is no multiple of 256, and there both
// columns are 0 or less. So the first column, max(min(a, b), 1), is the same: a column of 1 or more
// is the same with either rounding, and one below 1 gives 1 with either. And when the greater
// column is 1 or more it is the same with either rounding, as is the cut's last column; when it is
// below 1, the run is empty with either. So each row stores the same columns as StoreSpan.
//
// Why the merges and stores leave every byte as the rows' stores in order would. A merge writes
// back, unchanged, the bytes of its word outside the run, and each word is read just before it is
// written, so a merge changes only its run's bytes, provided no store of the colour that the rows
// before it in order would have made comes after it in the same bytes. The rows of a group go in
// row order, each row's second store straight after its merge, and a word that reaches past its
// row's end (a run starting right of column 288) reaches only into the next row's first columns,
// whose merge comes after it. The second store writes the merged word again where it was just
// written, the same bytes, or, for a run longer than 32 bytes, the colour over the run's last 32
// bytes, all inside the run. The middles of the runs longer than 64 bytes come after the group's
// rows and touch only their runs' own bytes, which no later row of the group touches. A run's
// columns lie between its edges' corners' columns (see the rounding above), so a triangle whose
// corners lie within 32 columns has no run longer than 32 bytes; there every second store would
// write the merged word again where it was just written, and it is left out. A row past
// the last one, or whose run is empty, has a count of 0, whose mask holds no byte, and its word
// starts at column 318 of the last row at most, so it stays inside the picture (a span never starts
// after column 318 of row 198, and 32 bytes from there end before the picture does); a row past the
// last merges after every real row of its group, so it writes back what those rows left.
//
// Why this form. The two halves as two loops of eight rows (the form this replaced) cost a set-up
// and a last partial group each; the columns by the plain shift save ToColumn's raise and narrowing
// (ten instructions a group); every row's second store, with no branch, measured faster than a
// test of each group for runs longer than 32 with eight stores after it where one was (which in
// turn measured no different from a loop over the long rows alone): the test's outcome changes
// from group to group. Measured with the frames' own triangles, see docs/performance.md.
#if defined(__x86_64__)

#include "raster/display.h"
#include "raster/triangle.h"
#include "raster/triangle_corners.h"
#include "raster/triangle_eight_rows.h"
#include "raster/triangle_paths.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace raster {

namespace {

#define KALIDROME_AVX2 gnu::target("avx2")

// The first count bytes of the 32 from RunMasks + 32 - count are 0xFF, the others 0.
alignas(64) constexpr std::array<uint8_t, 64> RunMasks = [] {
    std::array<uint8_t, 64> masks{};
    for (size_t i = 0; i < 32; ++i) {
        masks[i] = 0xFF;
    }
    return masks;
}();

// Eight consecutive rows: the offset of each row's first byte in the picture, and the edges'
// positions on them.
struct EightRows {
    __m256i RowStart;
    EightEdges Edges;
};

// Where the walk's rows end, as row offsets: the upper half's rows lie before UpperEnd and the
// visible rows before VisibleEnd; LastStart is the last visible row's column 318, where the rows
// past it merge their nothing.
struct Bounds {
    __m256i UpperEnd;
    __m256i VisibleEnd;
    __m256i LastStart;
};

// The eight runs of a group: where each starts in the picture, the index into RunMasks of the
// mask of its first (up to) 32 bytes, how many bytes it has (0 for none), and where its word's
// second store goes.
struct EightRuns {
    alignas(32) std::array<int32_t, 8> Offset;
    alignas(32) std::array<int32_t, 8> Mask;
    alignas(32) std::array<int32_t, 8> Count;
    alignas(32) std::array<int32_t, 8> Second;
};

[[KALIDROME_AVX2]] __m256i Spread(int32_t v) {
    return _mm256_set1_epi32(v);
}

// The walk's first group, from row first.
[[KALIDROME_AVX2]] EightRows FirstRows(const TriangleEdges& e, int32_t first) {
    const __m256i y = EightRowsFrom(first);
    return {_mm256_mullo_epi32(y, Spread(ScreenWidth)), EdgesOnRows(e, y)};
}

[[KALIDROME_AVX2]] EightRows EightSteps(const TriangleEdges& e) {
    return {Spread(8 * ScreenWidth), EightEdgeSteps(e)};
}

// The same rows 8 further on.
[[KALIDROME_AVX2]] EightRows NextRows(const EightRows& rows, const EightRows& steps) {
    return {_mm256_add_epi32(rows.RowStart, steps.RowStart), NextEdges(rows.Edges, steps.Edges)};
}

// The runs of a group, cut to columns 1..318; returns their counts.
[[KALIDROME_AVX2]] __m256i CutRuns(const EightRows& rows, const Bounds& bounds, EightRuns& runs) {
    const __m256i upper = _mm256_cmpgt_epi32(bounds.UpperEnd, rows.RowStart);
    const __m256i a =
        _mm256_srai_epi32(_mm256_blendv_epi8(rows.Edges.Lower, rows.Edges.Upper, upper), 8);
    const __m256i b = _mm256_srai_epi32(rows.Edges.Long, 8);
    const __m256i visible = _mm256_cmpgt_epi32(bounds.VisibleEnd, rows.RowStart);
    const EightCuts cuts = CutToDrawable(a, b, visible);
    const __m256i begin = cuts.Begin;
    const __m256i count = cuts.Count;
    // An empty run may begin far to the right, and a row past the last one lies past it.
    const __m256i offset = _mm256_min_epi32(
        _mm256_add_epi32(rows.RowStart, _mm256_min_epi32(begin, Spread(LastColumn))),
        bounds.LastStart);
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Offset.data()), offset);
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Mask.data()),
                       _mm256_sub_epi32(Spread(32), _mm256_min_epi32(count, Spread(32))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Count.data()), count);
    const __m256i beyond32 =
        _mm256_max_epi32(_mm256_sub_epi32(count, Spread(32)), _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(runs.Second.data()),
                       _mm256_add_epi32(offset, beyond32));
    return count;
}

// A bit for each count greater than limit.
[[KALIDROME_AVX2]] uint32_t Longer(__m256i counts, int32_t limit) {
    return static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(counts, Spread(limit)))));
}

// Whether a triangle's runs may be longer than 32 bytes, and so need their second stores.
enum class Runs : uint8_t { UpTo32, Any };

// Each row's first (up to) 32 bytes merged, and with runs of any length the merged word stored
// again at the row's second place, row after row.
template <Runs Length>
[[KALIDROME_AVX2]] void StoreWords(uint8_t* pixels, const EightRuns& runs, __m256i colour) {
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) {
        uint8_t* const p = pixels + runs.Offset[k];
        const __m256i inside =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(RunMasks.data() + runs.Mask[k]));
        const __m256i merged = _mm256_blendv_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), colour, inside);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), merged);
        if constexpr (Length == Runs::Any) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + runs.Second[k]), merged);
        }
    }
}

// The middle of each run longer than 64 bytes: bytes 32 up to its last 32, in 32-byte words.
[[KALIDROME_AVX2]] void StoreMiddles(uint8_t* pixels, const EightRuns& runs, __m256i colour) {
    for (size_t k = 0; k < 8; ++k) {
        uint8_t* const p = pixels + runs.Offset[k];
        for (int32_t i = 32; i < runs.Count[k] - 32; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), colour);
        }
    }
}

// The rows of edges that lie in the drawable area, in colour c.
template <Runs Length> [[KALIDROME_AVX2]] void FillEdges(const TriangleEdges& edges, uint8_t c) {
    const int32_t first = std::max(edges.TopY + 1, FirstRow);
    const int32_t last = std::min(edges.BottomY, LastRow);
    if (first > last) {
        return;
    }
    // Rows are 16-bit values, so their offsets fit 32 bits even far off the picture.
    const Bounds bounds{Spread((edges.MiddleY + 1) * ScreenWidth), Spread((last + 1) * ScreenWidth),
                        Spread(last * ScreenWidth + LastColumn)};
    const EightRows steps = EightSteps(edges);
    const __m256i colour = _mm256_set1_epi8(static_cast<char>(c));
    uint8_t* const pixels = BackBuffer.data();
    EightRows rows = FirstRows(edges, first);
    EightRuns runs;
    for (int32_t y = first; y <= last; y += 8) {
        const __m256i counts = CutRuns(rows, bounds, runs);
        StoreWords<Length>(pixels, runs, colour);
        if (Length == Runs::Any && Longer(counts, 64) != 0) [[unlikely]] {
            StoreMiddles(pixels, runs, colour);
        }
        rows = NextRows(rows, steps);
    }
}

} // namespace

// Why the steps before the rows give FillTriangle's: they are the same inline functions.
[[KALIDROME_AVX2]] void FillTriangleAvx2(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                         int32_t y3, int16_t c) {
    if (!AllFit16(x1, y1, x2, y2, x3, y3)) {
        ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
        return;
    }
    const TriangleEdges edges = EdgesOf(SortByRow({x1, y1}, {x2, y2}, {x3, y3}));
    const auto colour = static_cast<uint8_t>(c);
    // A triangle whose corners lie within 32 columns has no run longer than 32 bytes (see the
    // second stores), a fifth of the demo's faces; the test measured about 2% faster than every
    // row's second store.
    if (std::max({x1, x2, x3}) - std::min({x1, x2, x3}) < 32) {
        FillEdges<Runs::UpTo32>(edges, colour);
    } else {
        FillEdges<Runs::Any>(edges, colour);
    }
}

#undef KALIDROME_AVX2

} // namespace raster

#endif
