// Triangle fillers: vertex order, fixed-point edges, the rows and spans they give, clipping.
#include "raster/triangle.h"

#include "raster/cpu_path.h"
#include "raster/display.h"
#include "tests/support/random_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace raster {
namespace {

using Picture = std::array<uint8_t, BufferSize>;

// A span with its ends in increasing order, as HLine draws it.
struct Span {
    int From;
    int To;
    int Y;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << "row " << s.Y << ": " << s.From << ".." << s.To;
}

std::vector<Span> RecordedSpans;

void RecordSpan(int16_t xa, int16_t xb, int16_t y, int16_t) {
    RecordedSpans.push_back({std::min<int>(xa, xb), std::max<int>(xa, xb), y});
}

struct Point {
    int32_t X;
    int32_t Y;
};

std::vector<Span> SpansOf(Point p1, Point p2, Point p3) {
    RecordedSpans.clear();
    ScanTriangle(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, 0, RecordSpan);
    return RecordedSpans;
}

Picture FilledPicture(Point p1, Point p2, Point p3, int16_t c) {
    ClearBuffer();
    FillTriangle(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, c);
    return BackBuffer;
}

// What the row-by-row reference and FillTriangle each leave of background.
struct BothFills {
    Picture Expected;
    Picture Filled;
};

BothFills FillBoth(const Picture& background, Point a, Point b, Point c, int16_t colour) {
    BackBuffer = background;
    FillTriangleReference(a.X, a.Y, b.X, b.Y, c.X, c.Y, colour);
    const Picture expected = BackBuffer;
    BackBuffer = background;
    FillTriangle(a.X, a.Y, b.X, b.Y, c.X, c.Y, colour);
    return {expected, BackBuffer};
}

// The offset of the first byte where the two fills differ, BufferSize where none does.
ptrdiff_t FirstDifference(const BothFills& fills) {
    return std::mismatch(fills.Filled.begin(), fills.Filled.end(), fills.Expected.begin()).first -
           fills.Filled.begin();
}

uint8_t At(int x, int y) {
    return BackBuffer[static_cast<size_t>(y * ScreenWidth + x)];
}

// The rows and spans as a closed formula: each end is the corner's position plus (rows walked)
// times the truncated slope, divided by 256 toward zero. Corners of equal rows may come in any
// order.
std::vector<Span> SpansByFormula(Point p1, Point p2, Point p3) {
    std::array<Point, 3> v{p1, p2, p3};
    std::stable_sort(v.begin(), v.end(), [](Point a, Point b) { return a.Y < b.Y; });
    const auto slope = [](Point from, Point to) -> int64_t {
        return to.Y == from.Y ? 0 : (int64_t{to.X - from.X} * 256) / (to.Y - from.Y);
    };
    const int64_t s12 = slope(v[0], v[1]);
    const int64_t s13 = slope(v[0], v[2]);
    const int64_t s23 = slope(v[1], v[2]);
    std::vector<Span> spans;
    for (int32_t y = v[0].Y + 1; y <= v[2].Y; ++y) {
        const int64_t a = y <= v[1].Y ? int64_t{v[0].X} * 256 + (y - v[0].Y) * s12
                                      : int64_t{v[1].X} * 256 + (y - v[1].Y) * s23;
        const int64_t b = int64_t{v[0].X} * 256 + (y - v[0].Y) * s13;
        const int xa = static_cast<int>(a / 256);
        const int xb = static_cast<int>(b / 256);
        spans.push_back({std::min(xa, xb), std::max(xa, xb), y});
    }
    return spans;
}

TEST(FillTriangle, FlatTopLeavesItsTopRowEmpty) {
    const std::vector<Span> spans = SpansOf({0, 10}, {20, 10}, {10, 20});
    std::vector<Span> expected;
    for (int y = 11; y <= 20; ++y) {
        expected.push_back({y - 10, 30 - y, y});
    }
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(spans.front(), (Span{1, 19, 11}));
    EXPECT_EQ(spans.back(), (Span{10, 10, 20}));

    FilledPicture({0, 10}, {20, 10}, {10, 20}, 5);
    for (int x = 0; x < ScreenWidth; ++x) {
        EXPECT_EQ(At(x, 10), 0) << "column " << x;
    }
    EXPECT_EQ(At(10, 20), 5);
    EXPECT_EQ(At(9, 20), 0);
}

TEST(FillTriangle, FlatBottomFillsItsBottomRow) {
    const std::vector<Span> spans = SpansOf({10, 10}, {0, 20}, {20, 20});
    std::vector<Span> expected;
    for (int y = 11; y <= 20; ++y) {
        expected.push_back({20 - y, y, y});
    }
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(spans.front(), (Span{9, 11, 11}));
    EXPECT_EQ(spans.back(), (Span{0, 20, 20}));

    FilledPicture({10, 10}, {0, 20}, {20, 20}, 5);
    EXPECT_EQ(At(0, 20), 0) << "column 0 lies outside the drawable area";
    EXPECT_EQ(At(1, 20), 5);
    EXPECT_EQ(At(20, 20), 5);
    EXPECT_EQ(At(21, 20), 0);
    EXPECT_EQ(At(10, 10), 0);
}

TEST(FillTriangle, GeneralTriangleWalksBothHalves) {
    // Slopes 256 top to middle, -128 along the long edge, -512 middle to bottom.
    const std::vector<Span> spans = SpansOf({10, 10}, {20, 20}, {0, 30});
    ASSERT_EQ(spans.size(), 20U);
    struct Case {
        size_t index;
        Span span;
    };
    const Case cases[] = {
        {0, {9, 11, 11}},
        {9, {5, 20, 20}},
        {10, {4, 18, 21}},
        {19, {0, 0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(spans[c.index], c.span);
    }
    EXPECT_EQ(spans, SpansByFormula({10, 10}, {20, 20}, {0, 30}));

    FilledPicture({10, 10}, {20, 20}, {0, 30}, 5);
    EXPECT_EQ(At(0, 30), 0) << "the last row's only pixel lies in column 0";
    for (int x = 0; x < ScreenWidth; ++x) {
        EXPECT_EQ(At(x, 31), 0) << "column " << x;
    }
}

TEST(FillTriangle, NegativePositionsTruncateTowardZero) {
    // The long edge's slope is -768 / 7 = -109 (not -110); in row 3 it stands at -327, which is
    // column -1, not -2.
    const std::vector<Span> spans = SpansOf({0, 0}, {3, 1}, {-3, 7});
    ASSERT_EQ(spans.size(), 7U);
    EXPECT_EQ(spans[2], (Span{-1, 1, 3}));
    EXPECT_EQ(spans[6], (Span{-3, -2, 7})); // -763 is column -2; the short edge ends on -3
    EXPECT_EQ(spans, SpansByFormula({0, 0}, {3, 1}, {-3, 7}));
}

TEST(FillTriangle, EqualRowsDrawNothing) {
    const std::array<Point, 3> cases[] = {
        {{{10, 50}, {100, 50}, {200, 50}}},
        {{{10, 50}, {10, 50}, {10, 50}}},
        {{{-5000, 7}, {5000, 7}, {0, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0].Y);
        EXPECT_TRUE(SpansOf(c[0], c[1], c[2]).empty());
        EXPECT_EQ(FilledPicture(c[0], c[1], c[2], 9), Picture{});
    }
}

TEST(FillTriangle, StoresTheLowEightBitsOfTheColour) {
    struct Case {
        int16_t c;
        uint8_t stored;
    };
    const Case cases[] = {{0x1234, 0x34}, {-1, 255}, {256, 0}, {208, 208}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        FilledPicture({100, 50}, {150, 90}, {60, 120}, c.c);
        EXPECT_EQ(At(100, 90), c.stored);
    }
}

// The three compare-and-exchange steps only decide which corner is which; the picture must not
// depend on the order the corners come in, equal rows included.
TEST(FillTriangle, AnyVertexOrderFillsTheSamePixels) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int32_t> column(-60, 380);
    std::uniform_int_distribution<int32_t> row(-30, 230);
    std::uniform_int_distribution<int32_t> fewRows(95, 100); // often equal rows
    for (int i = 0; i < 300; ++i) {
        auto& pickRow = i % 2 == 0 ? row : fewRows;
        std::array<Point, 3> v{};
        for (Point& p : v) {
            p = {column(random), pickRow(random)};
        }
        SCOPED_TRACE(::testing::Message()
                     << "(" << v[0].X << ", " << v[0].Y << ") (" << v[1].X << ", " << v[1].Y
                     << ") (" << v[2].X << ", " << v[2].Y << ")");
        const Picture first = FilledPicture(v[0], v[1], v[2], 77);
        const std::vector<Span> firstSpans = SpansOf(v[0], v[1], v[2]);
        EXPECT_EQ(firstSpans, SpansByFormula(v[0], v[1], v[2]));
        std::array<int, 3> order{0, 1, 2};
        while (std::next_permutation(order.begin(), order.end())) {
            SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
            const Point a = v[static_cast<size_t>(order[0])];
            const Point b = v[static_cast<size_t>(order[1])];
            const Point c = v[static_cast<size_t>(order[2])];
            EXPECT_EQ(FilledPicture(a, b, c, 77), first);
            EXPECT_EQ(SpansOf(a, b, c), firstSpans);
        }
    }
}

// Rows go on to the span routine as their low 16 bits, so a triangle 2^16 rows further down lands
// on the same rows of the screen.
TEST(FillTriangle, HandsRowsOnAsTheirLowSixteenBits) {
    const Picture near = FilledPicture({0, 10}, {20, 10}, {10, 20}, 5);
    const Picture far = FilledPicture({0, 65546}, {20, 65546}, {10, 65556}, 5);
    EXPECT_EQ(far, near);
    EXPECT_NE(near, Picture{});
}

// Corners so far apart that the fixed-point positions and slopes wrap still give one span a row.
TEST(FillTriangle, WrapsPositionsOfAbsurdCorners) {
    constexpr int32_t Low = std::numeric_limits<int32_t>::min();
    constexpr int32_t High = std::numeric_limits<int32_t>::max();
    const std::array<Point, 3> cases[] = {
        {{{Low, 0}, {High, 100}, {0, 150}}},
        {{{High, -20}, {Low, -20}, {High, 180}}},
        {{{Low, 30}, {Low, 31}, {High, 32}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0].Y);
        const int32_t rows =
            std::max({c[0].Y, c[1].Y, c[2].Y}) - std::min({c[0].Y, c[1].Y, c[2].Y});
        EXPECT_EQ(SpansOf(c[0], c[1], c[2]).size(), static_cast<size_t>(rows));
        FilledPicture(c[0], c[1], c[2], 3);
    }
}

TEST(AddTriangle, AddsOverTheRowsAndSpansFillTriangleFills) {
    struct Case {
        Point a, b, c;
        int16_t amount;
    };
    const Case cases[] = {
        {{10, 10}, {20, 20}, {0, 30}, 10},
        {{150, 20}, {300, 180}, {20, 120}, -20},
        {{-40, 100}, {400, 60}, {160, 250}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const Picture mask = FilledPicture(c.a, c.b, c.c, 1);
        BackBuffer.fill(100);
        AddTriangle(c.a.X, c.a.Y, c.b.X, c.b.Y, c.c.X, c.c.Y, c.amount);
        const uint8_t added = static_cast<uint8_t>(std::min(100 + c.amount, 255));
        for (size_t k = 0; k < BackBuffer.size(); ++k) {
            ASSERT_EQ(BackBuffer[k], mask[k] != 0 ? added : 100) << "offset " << k;
        }
    }
}

// FillTriangle must store exactly what the row-by-row reference stores, over a picture that is not
// blank, for triangles on the screen, reaching off it, spanning the whole 16-bit range, and with
// corners beyond it (which take the reference's own walk).
TEST(FillTriangle, PropertyMatchesTheReferenceEverywhere) {
    struct Range {
        const char* Name;
        int32_t LowX, HighX, LowY, HighY;
        int Count;
    };
    const Range ranges[] = {
        {"on the screen", 0, 319, 0, 199, 3000},
        {"near the screen", -400, 720, -300, 500, 3000},
        {"thin and flat", 150, 170, 95, 105, 2000},
        {"the whole 16-bit range", -32768, 32767, -32768, 32767, 300},
        {"wide beyond 16 bits", -3000000, 3000000, -50, 250, 300},
    };
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> value(0, 255);
    const Picture background = support::RandomPicture(random);
    for (const CpuPath path : AvailableCpuPaths()) {
        SCOPED_TRACE(CpuPathName(path));
        UseCpuPath(path);
        for (const Range& r : ranges) {
            SCOPED_TRACE(r.Name);
            std::uniform_int_distribution<int32_t> x(r.LowX, r.HighX);
            std::uniform_int_distribution<int32_t> y(r.LowY, r.HighY);
            for (int i = 0; i < r.Count; ++i) {
                const int32_t c[6] = {x(random), y(random), x(random),
                                      y(random), x(random), y(random)};
                const auto colour = static_cast<int16_t>(value(random) | (value(random) << 8));
                const ptrdiff_t differ = FirstDifference(
                    FillBoth(background, {c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, colour));
                ASSERT_EQ(differ, BufferSize)
                    << "(" << c[0] << ", " << c[1] << "), (" << c[2] << ", " << c[3] << "), ("
                    << c[4] << ", " << c[5] << ") differ at offset " << differ;
            }
        }
    }
    UseCpuPath(AvailableCpuPaths().back());
}

// The vector fillers' own edge cases, each against the reference on every path: runs of every
// length up to and past 32 and 64 bytes against the picture's last column and last row (where a
// merged word reaches furthest), edges a little left of column 0 (where rounding toward zero and
// toward minus infinity part), rows wholly right or left of the drawable columns, and middle
// corners above and below the picture.
TEST(FillTriangle, EdgeCasesOfTheVectorFillersMatchTheReference) {
    struct Case {
        const char* Name;
        Point A, B, C;
        bool Draws; // whether the reference draws anything, so that the case tests something
    };
    const Case cases[] = {
        {"runs of 1 to 78 bytes ending at column 318 down to row 198",
         {318, 120},
         {318, 198},
         {240, 198},
         true},
        {"the same reaching past the picture's corner", {325, 120}, {325, 205}, {240, 205}, true},
        {"runs of 1 to 80 bytes from column 1 down to row 199",
         {0, 119},
         {0, 199},
         {80, 199},
         true},
        {"the widest runs, the whole last rows", {0, 150}, {319, 199}, {319, 150}, true},
        {"a few short rows in the picture's last corner", {319, 196}, {319, 199}, {300, 199}, true},
        {"runs of 1 to 70 bytes, one per row, at the top", {10, 0}, {80, 0}, {10, 70}, true},
        {"edges just left of column 0", {-1, 10}, {3, 190}, {-2, 100}, true},
        {"a long shallow edge from just left of column 0", {-255, 5}, {40, 9}, {-100, 190}, true},
        {"rows wholly right of the drawable columns", {330, 50}, {400, 90}, {350, 120}, false},
        {"rows wholly left of the drawable columns", {-30, 50}, {-4, 90}, {0, 120}, false},
        {"a middle corner below the picture", {100, 150}, {200, 300}, {50, 400}, true},
        {"a middle corner above the picture", {100, -100}, {200, -50}, {150, 100}, true},
        {"eight rows and one", {100, 100}, {140, 109}, {90, 109}, true},
        {"one row", {100, 100}, {140, 101}, {90, 101}, true},
        {"corners 31 columns apart, runs up to 32 bytes", {100, 40}, {131, 41}, {100, 90}, true},
        {"corners 32 columns apart, runs up to 33 bytes", {100, 40}, {132, 41}, {100, 90}, true},
    };
    std::mt19937 random(77);
    const Picture background = support::RandomPicture(random);
    for (const CpuPath path : AvailableCpuPaths()) {
        SCOPED_TRACE(CpuPathName(path));
        UseCpuPath(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const BothFills fills = FillBoth(background, c.A, c.B, c.C, 0x1C3);
            EXPECT_EQ(fills.Expected != background, c.Draws);
            const ptrdiff_t differ = FirstDifference(fills);
            EXPECT_EQ(differ, BufferSize) << "differ at offset " << differ;
        }
    }
    UseCpuPath(AvailableCpuPaths().back());
}

} // namespace
} // namespace raster
