// Flat-filled and additive triangles: vertices ordered by row, two edges walked in 8-bit fixed
// point.
#include "raster/triangle.h"

#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/memory_words.h"
#include "raster/span.h"
#include "raster/triangle_corners.h"
#include "raster/triangle_paths.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace raster {

// The palette index is the colour's low 8 bits.
void FillSpan(int16_t xa, int16_t xb, int16_t y, int16_t c) {
    HLine(xa, xb, y, static_cast<uint8_t>(c));
}

namespace {

// The positions' steps wrap as WrapSub does.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A fixed-point position as a pixel column, truncated toward zero: a negative position is raised
// by 255 before the arithmetic shift, so -327 gives -1, not -2. Columns go on in 16 bits.
int16_t ToColumn(int32_t position) {
    const int32_t raised = position < 0 ? position + 255 : position;
    return static_cast<int16_t>(raised >> 8);
}

} // namespace

void ScanTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t value, SpanRoutine span) {
    const auto [top, middle, bottom] = SortByRow({x1, y1}, {x2, y2}, {x3, y3});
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

namespace {

// The drawable area of the pixel store.
constexpr int32_t FirstColumn = 1;
constexpr int32_t LastColumn = ScreenWidth - 2;
constexpr int32_t FirstRow = 1;
constexpr int32_t LastRow = ScreenHeight - 2;

// n steps of a wrapping addition of step, at once: the same 32-bit result.
int32_t WrapAdvance(int32_t position, int32_t step, int32_t n) {
    return WrapAdd(position,
                   static_cast<int32_t>(static_cast<uint32_t>(step) * static_cast<uint32_t>(n)));
}

#if defined(__wasm_simd128__)
// The first count bytes of the 16 from RunMasks16 + 16 - count are 0xFF, the others 0.
alignas(16) constexpr std::array<uint8_t, 32> RunMasks16 = [] {
    std::array<uint8_t, 32> masks{};
    for (size_t i = 0; i < 16; ++i) {
        masks[i] = 0xFF;
    }
    return masks;
}();

// Stores c in the count bytes from p, count >= 1. With WebAssembly SIMD a run of up to 16 bytes,
// most of a face's rows, is one 16-byte word merged with the colour under a mask of its first
// count bytes, with no branch on its length, which the rows' varying lengths would mispredict;
// the bytes past the run are written back as they were read, and stay inside the picture, since a
// span never starts after column 318 of row 198. Longer runs take 16-byte stores, the last one
// overlapping the one before.
void StoreRun(uint8_t* p, int32_t count, uint8_t c) {
    const v128_t colour = wasm_i8x16_splat(static_cast<int8_t>(c));
    if (count <= 16) {
        const v128_t inside = wasm_v128_load(RunMasks16.data() + 16 - count);
        wasm_v128_store(p, wasm_v128_bitselect(colour, wasm_v128_load(p), inside));
        return;
    }
    for (int32_t i = 0; i < count - 16; i += 16) {
        wasm_v128_store(p + i, colour);
    }
    wasm_v128_store(p + count - 16, colour);
}
#else
// The first count bytes of the 32 from RunMasks + 32 - count are 0xFF, the others 0.
alignas(64) constexpr std::array<uint8_t, 64> RunMasks = [] {
    std::array<uint8_t, 64> masks{};
    for (size_t i = 0; i < 32; ++i) {
        masks[i] = 0xFF;
    }
    return masks;
}();

// 16 bytes of the colour: two 8-byte stores of the copy, as the compiler makes them.
void Store16(uint8_t* p, uint64_t pattern) {
    const uint64_t wide[2] = {pattern, pattern};
    std::memcpy(p, wide, 16);
}

// Stores c in the count bytes from p, count >= 1. A run of up to 32 bytes (four runs in five over
// the demo's turn) is four 8-byte words merged with the colour under the mask of the run's bytes,
// with no branch on its length, which changes from row to row: the bytes past the run are written
// back as they were read, and stay inside the picture, since a span never starts after column 318
// of row 198. Longer runs take 16-byte stores, the last one overlapping the one before it.
void StoreRun(uint8_t* p, int32_t count, uint8_t c) {
    const uint64_t pattern = uint64_t{c} * 0x0101010101010101U;
    if (count <= 32) [[likely]] {
        const uint8_t* const inside = RunMasks.data() + 32 - count;
        for (size_t i = 0; i < 32; i += 8) {
            const uint64_t old = LoadWord(p + i);
            StoreWord(p + i, old ^ ((old ^ pattern) & LoadWord(inside + i)));
        }
        return;
    }
    for (int32_t i = 0; i < count - 16; i += 16) {
        Store16(p + i, pattern);
    }
    Store16(p + count - 16, pattern);
}
#endif

// One row of the fill, as HLine stores it: the ends in either order, clipped to the drawable area.
void StoreSpan(int16_t xa, int16_t xb, int32_t y, uint8_t c) {
    const int32_t begin = std::max<int32_t>(std::min(xa, xb), FirstColumn);
    const int32_t end = std::min<int32_t>(std::max(xa, xb), LastColumn);
    if (begin <= end) {
        StoreRun(BackBuffer.data() + y * ScreenWidth + begin, end - begin + 1, c);
    }
}

// The rows of one half of the triangle that lie in the drawable area: Count rows from First, with
// the edges at A and B on row First.
struct VisibleRows {
    int32_t First;
    int32_t Count;
    int32_t A;
    int32_t B;
};

// Rows from + 1 .. to of one half, the edges starting from a and b at row from and moving by sa
// and sb per row, cut to the drawable area: the edges are advanced to the first visible row in one
// step, which the wrapping arithmetic makes exact.
VisibleRows VisiblePart(int32_t from, int32_t to, int32_t a, int32_t sa, int32_t b, int32_t sb) {
    const int32_t first = std::max(from + 1, FirstRow);
    const int32_t last = std::min(to, LastRow);
    if (first > last) {
        return {first, 0, a, b};
    }
    return {first, last - first + 1, WrapAdvance(a, sa, first - from),
            WrapAdvance(b, sb, first - from)};
}

// Fills the visible rows of one half and returns b as it stands at row to, where the lower half
// takes it on.
// Whether both edges stay inside the drawable columns on every one of the rows: an edge's
// position moves by the same step each row without wrapping (its corners are 16-bit values, so it
// stays within 2^24 of them), and its column with it, so its columns on the first and last rows
// bound all the others.
bool StaysInside(const VisibleRows& rows, int32_t sa, int32_t sb) {
    const auto inside = [](int32_t column) {
        return column >= FirstColumn && column <= LastColumn;
    };
    const int32_t last = rows.Count - 1;
    return inside(ToColumn(rows.A)) && inside(ToColumn(rows.B)) &&
           inside(ToColumn(WrapAdvance(rows.A, sa, last))) &&
           inside(ToColumn(WrapAdvance(rows.B, sb, last)));
}

// Count rows from row, all inside the drawable columns, whose left edge is known: at position l
// on the first row, the right one at r, moving by sl and sr per row. A column is its position's
// plain shift there (see FillRows).
void StoreRowsInOrder(uint8_t* row, int32_t count, int32_t l, int32_t sl, int32_t r, int32_t sr,
                      uint8_t c) {
    for (int32_t k = 0; k < count; ++k, row += ScreenWidth) {
        const int32_t begin = l >> 8;
        StoreRun(row + begin, (r >> 8) - begin + 1, c);
        l = WrapAdd(l, sl);
        r = WrapAdd(r, sr);
    }
}

int32_t FillRows(int32_t from, int32_t to, int32_t a, int32_t sa, int32_t b, int32_t sb,
                 uint8_t c) {
    const VisibleRows rows = VisiblePart(from, to, a, sa, b, sb);
    int32_t ra = rows.A;
    int32_t rb = rows.B;
    if (rows.Count > 0 && StaysInside(rows, sa, sb)) {
        // No row needs its ends cut to the drawable area, and every position is at least 256
        // (a column of 1 or more is never reached from a negative one), so its column is its
        // plain shift: ToColumn raises only negative positions, and a column of at most 318 is
        // kept whole in 16 bits. The shift keeps the order of the positions, so the smaller
        // column is the smaller position's. The positions move without wrapping (StaysInside),
        // so the gap from a to b changes by sb - sa each row, a straight line: where it has one
        // sign on the first row and the last, it has it on every row between, and the same edge
        // is the left one throughout, with no choice to make on each row. (The edges of an upper
        // half start together, so their gap never changes sign; a lower half's may, once.)
        uint8_t* row = BackBuffer.data() + rows.First * ScreenWidth;
        const int32_t last = rows.Count - 1;
        const int32_t firstGap = rb - ra;
        const int32_t lastGap = WrapAdvance(rb, sb, last) - WrapAdvance(ra, sa, last);
        if (firstGap >= 0 && lastGap >= 0) {
            StoreRowsInOrder(row, rows.Count, ra, sa, rb, sb, c);
            return WrapAdvance(b, sb, to - from);
        }
        if (firstGap <= 0 && lastGap <= 0) {
            StoreRowsInOrder(row, rows.Count, rb, sb, ra, sa, c);
            return WrapAdvance(b, sb, to - from);
        }
        for (int32_t k = 0; k < rows.Count; ++k, row += ScreenWidth) {
            const int32_t begin = std::min(ra, rb) >> 8;
            const int32_t end = std::max(ra, rb) >> 8;
            StoreRun(row + begin, end - begin + 1, c);
            ra = WrapAdd(ra, sa);
            rb = WrapAdd(rb, sb);
        }
        return WrapAdvance(b, sb, to - from);
    }
    for (int32_t y = rows.First; y < rows.First + rows.Count; ++y) {
        StoreSpan(ToColumn(ra), ToColumn(rb), y, c);
        ra = WrapAdd(ra, sa);
        rb = WrapAdd(rb, sb);
    }
    return WrapAdvance(b, sb, to - from);
}

#if defined(__wasm_simd128__)
// ToColumn of four positions at once, as ToColumns does eight with AVX2: raised by 255 where
// negative, shifted right arithmetically by 8, narrowed to the low 16 bits, sign-extended back.
v128_t ToColumns(v128_t positions) {
    const v128_t raise = wasm_v128_and(wasm_i32x4_shr(positions, 31), wasm_i32x4_splat(255));
    const v128_t columns = wasm_i32x4_shr(wasm_i32x4_add(positions, raise), 8);
    return wasm_i32x4_shr(wasm_i32x4_shl(columns, 16), 16);
}

// Four rows' spans, as StoreSpan cuts them: the smaller end first, both cut to columns 1..318.
struct FourRuns {
    alignas(16) int32_t Begin[4];
    alignas(16) int32_t Count[4];
};

void CutRuns(v128_t a, v128_t b, FourRuns& runs) {
    const v128_t ca = ToColumns(a);
    const v128_t cb = ToColumns(b);
    const v128_t begin = wasm_i32x4_max(wasm_i32x4_min(ca, cb), wasm_i32x4_splat(FirstColumn));
    const v128_t end = wasm_i32x4_min(wasm_i32x4_max(ca, cb), wasm_i32x4_splat(LastColumn));
    const v128_t count = wasm_i32x4_add(wasm_i32x4_sub(end, begin), wasm_i32x4_splat(1));
    wasm_v128_store(runs.Begin, begin);
    wasm_v128_store(runs.Count, count);
}

// FillRows with the rows' columns worked out four at a time, as FillEdgesAvx2 does eight: row
// First + k has its edges at A + k * sa and B + k * sb in 32-bit wrapping arithmetic (the low 32
// bits of the product, as the vector multiply gives them), which is what k wrapping additions
// give; then each row's run is stored.
int32_t FillRowsWasmSimd(int32_t from, int32_t to, int32_t a, int32_t sa, int32_t b, int32_t sb,
                         uint8_t c) {
    const VisibleRows rows = VisiblePart(from, to, a, sa, b, sb);
    const v128_t steps = wasm_i32x4_make(0, 1, 2, 3);
    v128_t va =
        wasm_i32x4_add(wasm_i32x4_splat(rows.A), wasm_i32x4_mul(steps, wasm_i32x4_splat(sa)));
    v128_t vb =
        wasm_i32x4_add(wasm_i32x4_splat(rows.B), wasm_i32x4_mul(steps, wasm_i32x4_splat(sb)));
    const v128_t fourA = wasm_i32x4_splat(WrapAdvance(0, sa, 4));
    const v128_t fourB = wasm_i32x4_splat(WrapAdvance(0, sb, 4));
    uint8_t* row = BackBuffer.data() + rows.First * ScreenWidth;
    FourRuns runs;
    for (int32_t done = 0; done < rows.Count; done += 4) {
        CutRuns(va, vb, runs);
        const int32_t n = std::min(rows.Count - done, 4);
        for (int32_t k = 0; k < n; ++k, row += ScreenWidth) {
            if (runs.Count[k] > 0) {
                StoreRun(row + runs.Begin[k], runs.Count[k], c);
            }
        }
        va = wasm_i32x4_add(va, fourA);
        vb = wasm_i32x4_add(vb, fourB);
    }
    return WrapAdvance(b, sb, to - from);
}
#endif

} // namespace

// Method: the rows and spans of ScanTriangle, with the rows outside the drawable area skipped in
// constant time and each span stored at once; with AVX2 and with AVX-512BW the rows of both halves
// are one walk, eight rows at a time, each run merged into the 32 bytes it starts (AVX2,
// triangle_avx2.cpp) or stored under a mask (triangle_avx512.cpp), whose opening comments show why
// they give the same bytes. Why it gives ScanTriangle's bytes: the k-th row of a half has its edges
// at start + k * slope in 32-bit wrapping arithmetic, which is what k wrapping additions give, so
// jumping to the first visible row, or to the k-th row of a group, lands on the same positions; a
// row outside rows 1..198 stores nothing in ScanTriangle either, as long as the row handed on in 16
// bits is the row itself. That holds when every corner is a 16-bit value, since every row then lies
// between two corners; other corners take ScanTriangle itself.
void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t c) {
#if defined(__x86_64__)
    // The AVX2 filler takes the corners as they come, the steps before its rows in its own code.
    const CpuPath path = ActiveCpuPath();
    if (path == CpuPath::Avx2) {
        FillTriangleAvx2(x1, y1, x2, y2, x3, y3, c);
        return;
    }
#endif
    if (!AllFit16(x1, y1, x2, y2, x3, y3)) {
        ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
        return;
    }
    const Sorted sorted = SortByRow({x1, y1}, {x2, y2}, {x3, y3});
    const auto colour = static_cast<uint8_t>(c);
#if defined(__x86_64__)
    if (path == CpuPath::Avx512) {
        FillEdgesAvx512(EdgesOf(sorted), colour);
        return;
    }
#endif
    const auto [top, middle, bottom] = sorted;
    const int32_t s13 = EdgeSlope(top, bottom);
    // The two halves are chained the same way on the other paths; only the row filler differs.
    auto fillRows = FillRows;
#if defined(__wasm_simd128__)
    // The page's SIMD build has that form only.
    fillRows = FillRowsWasmSimd;
#endif
    const int32_t b = fillRows(top.Y, middle.Y, ToFixed(top.X), EdgeSlope(top, middle),
                               ToFixed(top.X), s13, colour);
    fillRows(middle.Y, bottom.Y, ToFixed(middle.X), EdgeSlope(middle, bottom), b, s13, colour);
}

void AddTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                 int16_t amount) {
    ScanTriangle(x1, y1, x2, y2, x3, y3, amount, AddHLine);
}

} // namespace raster
