// Flat-filled and additive triangles: vertices ordered by row, two edges walked in 8-bit fixed
// point.
#include "raster/triangle.h"

#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/span.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The corners ordered by row with the three compare-and-exchange steps, in this order.
struct Sorted {
    Corner Top;
    Corner Middle;
    Corner Bottom;
};

Sorted SortByRow(Corner top, Corner middle, Corner bottom) {
    CompareExchange(top, middle);
    CompareExchange(top, bottom);
    CompareExchange(middle, bottom);
    return {top, middle, bottom};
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

void FillTriangleReference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                           int16_t c) {
    ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
}

namespace {

// The drawable area of the pixel store.
constexpr int32_t FirstColumn = 1;
constexpr int32_t LastColumn = ScreenWidth - 2;
constexpr int32_t FirstRow = 1;
constexpr int32_t LastRow = ScreenHeight - 2;

bool Fits16(int32_t v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// n steps of a wrapping addition of step, at once: the same 32-bit result.
int32_t WrapAdvance(int32_t position, int32_t step, int32_t n) {
    return WrapAdd(position,
                   static_cast<int32_t>(static_cast<uint32_t>(step) * static_cast<uint32_t>(n)));
}

// Stores c in the count bytes from p, count >= 1, in the widest stores the run allows: 16 bytes
// at a time, the last store overlapping the one before it, and two overlapping stores of 8, 4 or
// single bytes for a short run.
void StoreRun(uint8_t* p, int32_t count, uint8_t c) {
    const uint64_t pattern = uint64_t{c} * 0x0101010101010101U;
    const uint64_t wide[2] = {pattern, pattern};
    if (count > 32) {
        for (int32_t i = 0; i < count - 16; i += 16) {
            std::memcpy(p + i, wide, 16);
        }
        std::memcpy(p + count - 16, wide, 16);
    } else if (count >= 16) {
        std::memcpy(p, wide, 16);
        std::memcpy(p + count - 16, wide, 16);
    } else if (count >= 8) {
        std::memcpy(p, &pattern, 8);
        std::memcpy(p + count - 8, &pattern, 8);
    } else if (count >= 4) {
        const auto narrow = static_cast<uint32_t>(pattern);
        std::memcpy(p, &narrow, 4);
        std::memcpy(p + count - 4, &narrow, 4);
    } else {
        p[0] = c;
        p[count / 2] = c;
        p[count - 1] = c;
    }
}

// One row of the fill, as HLine stores it: the ends in either order, clipped to the drawable area.
void StoreSpan(int16_t xa, int16_t xb, int32_t y, uint8_t c) {
    const int32_t begin = std::max<int32_t>(std::min(xa, xb), FirstColumn);
    const int32_t end = std::min<int32_t>(std::max(xa, xb), LastColumn);
    if (begin <= end) {
        StoreRun(BackBuffer.data() + y * ScreenWidth + begin, end - begin + 1, c);
    }
}

// Rows from + 1 .. to of one half of the triangle, the edges starting from a and b at row from and
// moving by sa and sb per row. Only the rows inside the drawable area are visited: the edges are
// advanced to the first of them in one step, which the wrapping arithmetic makes exact. Returns b
// as it stands at row to, where the lower half takes it on.
using SpanStore = void (*)(int16_t xa, int16_t xb, int32_t y, uint8_t c);

// The row walk of FillRows with the span store to use, built into each code path.
template <SpanStore Store>
[[gnu::always_inline]] inline int32_t WalkRows(int32_t from, int32_t to, int32_t a, int32_t sa,
                                               int32_t b, int32_t sb, uint8_t c) {
    const int32_t first = std::max(from + 1, FirstRow);
    const int32_t last = std::min(to, LastRow);
    if (first <= last) {
        int32_t ra = WrapAdvance(a, sa, first - from);
        int32_t rb = WrapAdvance(b, sb, first - from);
        for (int32_t y = first;; ++y) {
            Store(ToColumn(ra), ToColumn(rb), y, c);
            if (y == last) {
                break;
            }
            ra = WrapAdd(ra, sa);
            rb = WrapAdd(rb, sb);
        }
    }
    return WrapAdvance(b, sb, to - from);
}

int32_t FillRows(int32_t from, int32_t to, int32_t a, int32_t sa, int32_t b, int32_t sb,
                 uint8_t c) {
    return WalkRows<StoreSpan>(from, to, a, sa, b, sb, c);
}

#if defined(__x86_64__)
// StoreSpan with 32-byte vectors: a run of up to 32 bytes, the common case, is one 32-byte word
// merged with the colour under a mask of its first count bytes, with no branch on its length; the
// bytes past the run are written back as they were read, and stay inside the picture, since a
// span never starts after column 318 of row 198. Longer runs take 32-byte stores, the last one
// overlapping the one before.
[[gnu::target("avx2")]] void StoreSpanAvx2(int16_t xa, int16_t xb, int32_t y, uint8_t c) {
    const int32_t begin = std::max<int32_t>(std::min(xa, xb), FirstColumn);
    const int32_t end = std::min<int32_t>(std::max(xa, xb), LastColumn);
    if (begin > end) {
        return;
    }
    uint8_t* const p = BackBuffer.data() + y * ScreenWidth + begin;
    const int32_t count = end - begin + 1;
    const __m256i colour = _mm256_set1_epi8(static_cast<char>(c));
    if (count <= 32) {
        const __m256i iota =
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i inside = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(count)), iota);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(old, colour, inside));
        return;
    }
    for (int32_t i = 0; i < count - 32; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), colour);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + count - 32), colour);
}

[[gnu::target("avx2")]] int32_t FillRowsAvx2(int32_t from, int32_t to, int32_t a, int32_t sa,
                                             int32_t b, int32_t sb, uint8_t c) {
    return WalkRows<StoreSpanAvx2>(from, to, a, sa, b, sb, c);
}
#endif

} // namespace

// Method: the rows and spans of ScanTriangle, with the rows outside the drawable area skipped in
// constant time and each span stored at once. Why it gives ScanTriangle's bytes: the k-th row of a
// half has its edges at start + k * slope in 32-bit wrapping arithmetic, which is what k wrapping
// additions give, so jumping to the first visible row lands on the same positions; a row outside
// rows 1..198 stores nothing in ScanTriangle either, as long as the row handed on in 16 bits is
// the row itself. That holds when every corner is a 16-bit value, since every row then lies
// between two corners; other corners take ScanTriangle itself.
void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                  int16_t c) {
    if (!(Fits16(x1) && Fits16(y1) && Fits16(x2) && Fits16(y2) && Fits16(x3) && Fits16(y3))) {
        ScanTriangle(x1, y1, x2, y2, x3, y3, c, FillSpan);
        return;
    }
    const auto [top, middle, bottom] = SortByRow({x1, y1}, {x2, y2}, {x3, y3});
    const int32_t s13 = EdgeSlope(top, bottom);
    const auto colour = static_cast<uint8_t>(c);
    // The two halves are chained the same way on every path; only the row filler differs.
    auto fillRows = FillRows;
#if defined(__x86_64__)
    if (ActiveCpuPath() == CpuPath::Avx2) {
        fillRows = FillRowsAvx2;
    }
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
