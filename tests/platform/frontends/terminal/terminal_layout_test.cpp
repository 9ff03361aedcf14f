// Where the picture goes on a terminal of any size: centred, as large as it fits, at 4:3.
#include "platform/frontends/terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using platform::CellRectangle;

constexpr int Width = 320;
constexpr int Height = 200;

TEST(TerminalLayout, FitsKnownTerminals) {
    struct Case {
        int Columns;
        int Rows;
        CellRectangle Expected;
    };
    const Case cases[] = {
        {80, 24, {8, 0, 64, 24}},     // limited by height: 64 : 48 is 4 : 3 exactly
        {120, 40, {6, 0, 107, 40}},   // 107 : 80, the nearest whole columns
        {320, 120, {0, 0, 320, 120}}, // one column a pixel, 240 half rows for 200 pixel rows
        {100, 100, {0, 31, 100, 38}}, // limited by width, centred vertically
        {200, 30, {60, 0, 80, 30}},
        {3, 1, {0, 0, 3, 1}},
        {1, 1, {}}, // too small for a single row of the picture
        {0, 0, {}},
        // Past 320 x 120 the picture would only repeat pixels: it stays that size, centred.
        {321, 121, {0, 0, 320, 120}},
        {400, 150, {40, 15, 320, 120}},
        {330, 500, {5, 190, 320, 120}},
        {1000, 50, {433, 0, 133, 50}}, // wide enough, limited by height as before
        {100, 1000, {0, 481, 100, 38}},
        {65535, 65535, {32607, 32707, 320, 120}}, // the most a terminal can claim
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows);
        EXPECT_EQ(platform::FitPictureToCells(c.Columns, c.Rows), c.Expected);
    }
}

// Square pixels (--aspect=square): Columns : 2 * Rows = 8 : 5, centred, as large as it fits.
TEST(TerminalLayout, SquarePixelsFitAtEightByFive) {
    struct Case {
        int Columns;
        int Rows;
        CellRectangle Expected;
    };
    const Case cases[] = {
        {80, 24, {1, 0, 77, 24}},      // limited by height: 77 : 48, the nearest whole columns
        {320, 120, {0, 10, 320, 100}}, // one cell a pixel: 320 columns, 200 half rows
        {100, 100, {0, 34, 100, 31}},  // limited by width
        {65535, 65535, {32607, 32717, 320, 100}},
        {1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows);
        EXPECT_EQ(platform::FitPictureToCells(c.Columns, c.Rows, platform::PixelShape::Square),
                  c.Expected);
    }
    for (int columns = 4; columns <= 400; columns += 3) {
        for (int rows = 1; rows <= 200; rows += 2) {
            const CellRectangle r =
                platform::FitPictureToCells(columns, rows, platform::PixelShape::Square);
            SCOPED_TRACE(testing::Message() << columns << "x" << rows);
            ASSERT_GT(r.Rows, 0);
            ASSERT_EQ(r.Left, (columns - r.Columns) / 2);
            ASSERT_EQ(r.Top, (rows - r.Rows) / 2);
            ASSERT_LE(r.Left + r.Columns, columns);
            ASSERT_LE(r.Top + r.Rows, rows);
            ASSERT_LE(std::abs(5 * r.Columns - 16 * r.Rows), 8);
        }
    }
}

TEST(TerminalLayout, IsCentredLargestAndFourByThreeOnEveryTerminal) {
    for (int columns = 1; columns <= 400; ++columns) {
        for (int rows = 1; rows <= 200; ++rows) {
            const CellRectangle r = platform::FitPictureToCells(columns, rows);
            if (r.Columns == 0) {
                ASSERT_LT(3 * columns, 4) << columns << "x" << rows;
                continue;
            }
            SCOPED_TRACE(testing::Message() << columns << "x" << rows);
            ASSERT_GT(r.Rows, 0);
            ASSERT_EQ(r.Left, (columns - r.Columns) / 2);
            ASSERT_EQ(r.Top, (rows - r.Rows) / 2);
            ASSERT_LE(r.Left + r.Columns, columns);
            ASSERT_LE(r.Top + r.Rows, rows);
            // Columns : 2 * Rows against 4 : 3, within the rounding of one side.
            ASSERT_LE(std::abs(3 * r.Columns - 8 * r.Rows), 4);
            ASSERT_LE(r.Columns, platform::MaxPictureColumns);
            ASSERT_LE(r.Rows, platform::MaxPictureRows);
            ASSERT_TRUE(r.Columns == std::min(columns, platform::MaxPictureColumns) ||
                        r.Rows == std::min(rows, platform::MaxPictureRows))
                << "not as large as it could be";
        }
    }
}

TEST(TerminalLayout, TheLargestPictureShowsEveryPixel) {
    // One column a pixel column, and at least a half row a pixel row.
    EXPECT_EQ(platform::MaxPictureColumns, Width);
    EXPECT_GE(2 * platform::MaxPictureRows, Height);
    // The smallest such rectangle at 4:3: one row fewer and the shape is off by more than the
    // rounding of a side.
    EXPECT_LE(std::abs(3 * platform::MaxPictureColumns - 8 * platform::MaxPictureRows), 4);
    EXPECT_GT(std::abs(3 * platform::MaxPictureColumns - 8 * (platform::MaxPictureRows - 1)), 4);
}

} // namespace
