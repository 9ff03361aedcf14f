// Discs: the r + 1 distance test over the square about the centre, clipped by PutPixel.
#include "raster/circle.h"

#include "raster/display.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace raster {
namespace {

uint8_t At(int x, int y) {
    return BackBuffer[static_cast<size_t>(y * ScreenWidth + x)];
}

int CountOf(uint8_t c) {
    int count = 0;
    for (const uint8_t pixel : BackBuffer) {
        count += pixel == c ? 1 : 0;
    }
    return count;
}

TEST(FillCircle, CoversTheDiscOfRadiusRPlusOneInsideTheSquare) {
    struct Case {
        int16_t r;
        int pixels;
    };
    const Case cases[] = {{-1, 0}, {-300, 0}, {0, 1}, {1, 9}, {2, 25}, {3, 45}, {4, 77}, {5, 109}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        ClearBuffer();
        FillCircle(100, 100, c.r, 4);
        EXPECT_EQ(CountOf(4), c.pixels);
        EXPECT_EQ(CountOf(0), BufferSize - c.pixels);
    }
}

// Every point of the square about the centre is in when dx^2 + dy^2 <= (r + 1)^2, and nothing
// outside the square is ever drawn.
TEST(FillCircle, MatchesTheIntegerDistanceTest) {
    for (int16_t r = 0; r <= 40; ++r) {
        SCOPED_TRACE(r);
        ClearBuffer();
        FillCircle(160, 100, r, 9);
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                const int dx = x - 160;
                const int dy = y - 100;
                const bool inSquare = dx >= -r && dx <= r && dy >= -r && dy <= r;
                const bool inDisc = dx * dx + dy * dy <= (r + 1) * (r + 1);
                const bool drawable = x > 0 && x < 319 && y > 0 && y < 199;
                ASSERT_EQ(At(x, y), inSquare && inDisc && drawable ? 9 : 0)
                    << "at " << x << ", " << y;
            }
        }
    }
}

TEST(FillCircle, RadiusThreeLeavesOutTheCornersOfItsSquare) {
    ClearBuffer();
    FillCircle(50, 50, 3, 2);
    EXPECT_EQ(At(53, 53), 0);
    EXPECT_EQ(At(47, 47), 0);
    EXPECT_EQ(At(53, 47), 0);
    EXPECT_EQ(At(47, 53), 0);
    EXPECT_EQ(At(53, 52), 2);
    EXPECT_EQ(At(50, 53), 2);
    EXPECT_EQ(At(54, 50), 0);
}

TEST(FillCircle, IsCutAtTheDrawableArea) {
    struct Case {
        int16_t cx, cy, r;
        int pixels;
    };
    // Centre (1, 1), r = 3: the quarter with dx, dy >= 0 is a 4x4 square less its far corner.
    // Centre (318, 198) likewise; centre (0, 100) with r = 1 keeps only its column 1.
    const Case cases[] = {
        {1, 1, 3, 15}, {318, 198, 3, 15}, {0, 100, 1, 3}, {-2, 100, 1, 0}, {160, 199, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cx << ", " << c.cy << " r " << c.r);
        ClearBuffer();
        FillCircle(c.cx, c.cy, c.r, 6);
        EXPECT_EQ(CountOf(6), c.pixels);
    }
}

} // namespace
} // namespace raster
