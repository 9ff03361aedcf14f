// The soften filter: in place, in buffer order, the pixel's own value taking no part.
#include "app/soften.h"

#include "raster/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace app {
namespace {

using raster::BackBuffer;
using Picture = std::array<uint8_t, raster::BufferSize>;

uint8_t& At(int x, int y) {
    return BackBuffer[static_cast<size_t>(y * raster::ScreenWidth + x)];
}

// The filter as plainly defined: offsets 320 up to 63678 in order, each the sum of the four
// neighbours (two already softened, two not yet) divided by 4 rounding down.
void SoftenByDefinition(Picture& p) {
    for (size_t k = 320; k < 63679; ++k) {
        const int sum = p[k - 320] + p[k + 320] + p[k - 1] + p[k + 1];
        p[k] = static_cast<uint8_t>(sum / 4);
    }
}

Picture RandomPicture(std::mt19937& random, int range) {
    std::uniform_int_distribution<int> value(0, range);
    Picture p{};
    for (uint8_t& pixel : p) {
        pixel = static_cast<uint8_t>(value(random));
    }
    return p;
}

TEST(Soften, LeavesAUniformPictureUnchanged) {
    const uint8_t values[] = {0, 1, 77, 208, 255};
    for (const uint8_t v : values) {
        SCOPED_TRACE(int{v});
        BackBuffer.fill(v);
        Soften();
        Picture expected;
        expected.fill(v);
        EXPECT_EQ(BackBuffer, expected);
    }
}

// The result spreads down and to the right, and back up one row, because the neighbours above and
// to the left are already softened when a pixel is computed.
TEST(Soften, SpreadsALonePixelInBufferOrder) {
    raster::ClearBuffer();
    At(100, 100) = 200;
    Soften();
    struct Case {
        int x, y;
        uint8_t value;
    };
    const Case cases[] = {
        {100, 99, 50}, {101, 99, 12},  {102, 99, 3},                 //
        {99, 100, 50}, {100, 100, 25}, {101, 100, 9}, {102, 100, 3}, //
        {99, 101, 12}, {100, 101, 9},  {101, 101, 4}, {102, 101, 1}, //
        {99, 102, 3},  {100, 102, 3},  {101, 102, 1},
    };
    Picture expected{};
    for (const Case& c : cases) {
        expected[static_cast<size_t>(c.y * raster::ScreenWidth + c.x)] = c.value;
    }
    for (int y = 0; y < raster::ScreenHeight; ++y) {
        for (int x = 0; x < raster::ScreenWidth; ++x) {
            EXPECT_EQ(At(x, y), expected[static_cast<size_t>(y * raster::ScreenWidth + x)])
                << "at " << x << ", " << y;
        }
    }
}

// Rows are not treated separately: column 0's left neighbour is the last pixel of the row above.
TEST(Soften, WrapsFromColumnZeroToTheEndOfTheRowAbove) {
    raster::ClearBuffer();
    At(0, 50) = 200;
    Soften();
    EXPECT_EQ(At(319, 49), 50);
    EXPECT_EQ(At(0, 49), 50);
    EXPECT_EQ(At(0, 50), 25);
    for (int y = 0; y <= 48; ++y) {
        for (int x = 0; x < raster::ScreenWidth; ++x) {
            EXPECT_EQ(At(x, y), 0) << "at " << x << ", " << y;
        }
    }
}

TEST(Soften, NeverChangesTheFirstRowTheLastRowOrTheLastPixelBeforeIt) {
    std::mt19937 random(99);
    for (int i = 0; i < 5; ++i) {
        BackBuffer = RandomPicture(random, 255);
        const Picture before = BackBuffer;
        Soften();
        for (size_t k = 0; k < 320; ++k) {
            ASSERT_EQ(BackBuffer[k], before[k]) << "offset " << k;
        }
        for (size_t k = 63679; k < before.size(); ++k) {
            ASSERT_EQ(BackBuffer[k], before[k]) << "offset " << k;
        }
    }
}

// Any faster form of the filter must give the same bytes as the plain definition.
TEST(Soften, MatchesThePlainDefinitionOnRandomPictures) {
    std::mt19937 random(2024);
    for (const int range : {1, 3, 64, 255, 255, 255}) {
        SCOPED_TRACE(range);
        Picture expected = RandomPicture(random, range);
        BackBuffer = expected;
        SoftenByDefinition(expected);
        Soften();
        EXPECT_EQ(BackBuffer, expected);
    }
    // Sparse pictures like the face pass leaves, with long runs of zero and of one value.
    for (int i = 0; i < 4; ++i) {
        Picture expected{};
        std::uniform_int_distribution<size_t> offset(0, expected.size() - 1);
        for (int n = 0; n < 200; ++n) {
            expected[offset(random)] = static_cast<uint8_t>(offset(random));
        }
        BackBuffer = expected;
        SoftenByDefinition(expected);
        Soften();
        EXPECT_EQ(BackBuffer, expected);
    }
}

} // namespace
} // namespace app
