// Lines: the midpoint walk's pixels, both end points, and the line's own bounds.
#include "raster/line.h"

#include "raster/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace raster {
namespace {

using Pixel = std::pair<int, int>;

// Every pixel of the back buffer holding c, in buffer order.
std::vector<Pixel> PixelsOf(uint8_t c) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            if (BackBuffer[static_cast<size_t>(y * ScreenWidth + x)] == c) {
                pixels.emplace_back(x, y);
            }
        }
    }
    return pixels;
}

std::vector<Pixel> LinePixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    ClearBuffer();
    DrawLine(x1, y1, x2, y2, 1);
    return PixelsOf(1);
}

std::vector<Pixel> Sorted(std::vector<Pixel> pixels) {
    std::sort(pixels.begin(), pixels.end(), [](Pixel a, Pixel b) {
        return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    return pixels;
}

std::vector<Pixel> Row(int y, int from, int to) {
    std::vector<Pixel> pixels;
    for (int x = from; x <= to; ++x) {
        pixels.emplace_back(x, y);
    }
    return pixels;
}

std::vector<Pixel> Column(int x, int from, int to) {
    std::vector<Pixel> pixels;
    for (int y = from; y <= to; ++y) {
        pixels.emplace_back(x, y);
    }
    return pixels;
}

TEST(DrawLine, StoresTheMidpointWalk) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    };
    std::vector<Pixel> diagonal;
    for (int i = 10; i <= 20; ++i) {
        diagonal.emplace_back(i, i);
    }
    const Case cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {10, 10, 20, 20, diagonal},
        {20, 20, 10, 10, diagonal},
        {10, 10, 15, 12, {{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}, {15, 12}}},
        // Walked up the screen: y steps by -1.
        {10, 20, 15, 18, {{10, 20}, {11, 20}, {12, 19}, {13, 19}, {14, 18}, {15, 18}}},
        // y is major: every step moves y, a diagonal one x as well.
        {10, 10, 12, 15, {{10, 10}, {10, 11}, {11, 12}, {11, 13}, {12, 14}, {12, 15}}},
        {10, 10, 20, 10, Row(10, 10, 20)},
        {20, 10, 10, 10, Row(10, 10, 20)},
        {40, 30, 40, 20, Column(40, 20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")");
        EXPECT_EQ(LinePixels(c.x1, c.y1, c.x2, c.y2), Sorted(c.pixels));
    }
}

// The line's bounds are columns 1..319 and rows 1..199: one more at the right and the bottom than
// PutPixel's.
TEST(DrawLine, KeepsBoundsOfItsOwn) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {300, 100, 400, 100, Row(100, 300, 319)},
        {-50, 100, 50, 100, Row(100, 1, 50)},
        {10, 190, 10, 250, Column(10, 190, 199)},
        {10, -40, 10, 5, Column(10, 1, 5)},
        {0, 0, 0, 0, {}},
        {0, 50, 0, 60, {}},
        {319, 199, 319, 199, {{319, 199}}},
        {320, 50, 330, 50, {}},
        {-10, 0, 400, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")");
        EXPECT_EQ(LinePixels(c.x1, c.y1, c.x2, c.y2), c.pixels);
    }
}

// A line on the screen has one pixel per step of its major axis, moves one pixel at a time, and
// is the same whichever end it is given from.
TEST(DrawLine, IsOneConnectedPixelPerMajorStepFromEitherEnd) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> column(1, 319);
    std::uniform_int_distribution<int> row(1, 199);
    for (int i = 0; i < 500; ++i) {
        const auto x1 = static_cast<int16_t>(column(random));
        const auto y1 = static_cast<int16_t>(row(random));
        const auto x2 = static_cast<int16_t>(column(random));
        const auto y2 = static_cast<int16_t>(row(random));
        SCOPED_TRACE(::testing::Message()
                     << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")");
        const std::vector<Pixel> pixels = LinePixels(x1, y1, x2, y2);
        const int major = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        EXPECT_EQ(pixels.size(), static_cast<size_t>(major + 1));
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), Pixel{x1, y1}), pixels.end());
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), Pixel{x2, y2}), pixels.end());
        EXPECT_EQ(LinePixels(x2, y2, x1, y1), pixels);
        // Every row (for a flat line) or column (for a steep one) holds exactly one pixel.
        const bool xMajor = std::abs(y2 - y1) < std::abs(x2 - x1);
        std::vector<int> along;
        for (const Pixel& p : pixels) {
            along.push_back(xMajor ? p.first : p.second);
        }
        std::sort(along.begin(), along.end());
        EXPECT_EQ(std::adjacent_find(along.begin(), along.end()), along.end());
    }
}

// The differences are 16-bit values: a line 32767 columns long still walks, one 65535 long wraps
// its extent to -1 and draws nothing.
TEST(DrawLine, KeepsItsDifferencesInSixteenBits) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {-16384, 100, 16383, 100, Row(100, 1, 319)},
        {100, -16384, 100, 16383, Column(100, 1, 199)},
        {-32768, 100, 32767, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")");
        EXPECT_EQ(LinePixels(c.x1, c.y1, c.x2, c.y2), c.pixels);
    }
}

} // namespace
} // namespace raster
