// Spans and additive spans: both ends included, either order, clipped to the drawable area.
#include "raster/span.h"

#include "raster/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace raster {
namespace {

using Picture = std::array<uint8_t, BufferSize>;

uint8_t At(int x, int y) {
    // Rows lie one after another, ScreenWidth bytes each. Nothing checks the range here, so
    // callers must pass a position inside the picture.
    return BackBuffer[static_cast<size_t>(y * ScreenWidth + x)];
}

// The plain definition: every pixel of x1..x2 offered to PutPixel.
Picture HLineByPixels(int16_t x1, int16_t x2, int16_t y, uint8_t c) {
    ClearBuffer();
    // The ends and the counter are wider than 16 bits because x2 may be 32767: a 16-bit counter
    // could never pass that end, and the loop would not finish.
    const int32_t from = std::min(x1, x2);
    const int32_t to = std::max(x1, x2);
    for (int32_t x = from; x <= to; ++x) {
        PutPixel(x, y, c);
    }
    return BackBuffer;
}

// Returns a copy, since every drawing goes through the one shared BackBuffer and the next call
// clears it. The picture also stays in BackBuffer, where At can read it.
Picture HLineOnClearPicture(int16_t x1, int16_t x2, int16_t y, uint8_t c) {
    ClearBuffer();
    HLine(x1, x2, y, c);
    return BackBuffer;
}

TEST(HLine, DrawsBothEndsInEitherOrder) {
    const Picture forward = HLineOnClearPicture(10, 20, 50, 7);
    const Picture backward = HLineOnClearPicture(20, 10, 50, 7);
    EXPECT_EQ(forward, backward);
    for (int x = 0; x < ScreenWidth; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(At(x, 50), x >= 10 && x <= 20 ? 7 : 0);
    }
}

TEST(HLine, IsClippedToTheDrawableArea) {
    struct Case {
        int16_t x1, x2, y;
        int first, last; // the columns expected in row y; first > last for none
    };
    // The drawable area is columns 1..318 of rows 1..198, so the outermost pixels on each side
    // stay untouched. A span of -5..400 is cut to 1..318, while one lying wholly in column 0 draws
    // nothing.
    const Case cases[] = {
        {-5, 400, 50, 1, 318}, {0, 319, 0, 1, 0},       {0, 319, 199, 1, 0},
        {0, 319, 1, 1, 318},   {0, 319, 198, 1, 318},   {-32768, 32767, 100, 1, 318},
        {-20, -3, 100, 1, 0},  {319, 400, 100, 1, 0},   {318, 318, 100, 318, 318},
        {5, 5, -1, 1, 0},      {100, 200, 32767, 1, 0}, {0, 0, 100, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << ".." << c.x2 << " row " << c.y);
        HLineOnClearPicture(c.x1, c.x2, c.y, 9);
        int drawn = 0;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                const bool expected = y == c.y && x >= c.first && x <= c.last;
                EXPECT_EQ(At(x, y), expected ? 9 : 0) << "at " << x << ", " << y;
                drawn += At(x, y) != 0 ? 1 : 0;
            }
        }
        // For -5..400 this is 318 - 1 + 1 = 318 pixels; the empty range 1..0 counts as none.
        EXPECT_EQ(drawn, c.first <= c.last ? c.last - c.first + 1 : 0);
    }
}

// Cutting the span to the screen before storing must change no pixel against storing all of it.
TEST(HLine, DrawsExactlyWhatPutPixelAcceptsOfTheWholeSpan) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> anywhere(-32768, 32767);
    std::uniform_int_distribution<int> nearScreen(-40, 360);
    for (int i = 0; i < 300; ++i) {
        // Every third span takes its ends from the whole 16-bit range, the others from around the
        // screen, where clipping cuts only part of a span.
        auto& pick = i % 3 == 0 ? anywhere : nearScreen;
        const auto x1 = static_cast<int16_t>(pick(random));
        const auto x2 = static_cast<int16_t>(pick(random));
        // The remainder keeps the sign, so rows run from -40 to 239 and fall above, on and below
        // the screen.
        const auto y = static_cast<int16_t>(nearScreen(random) % 240);
        SCOPED_TRACE(::testing::Message() << x1 << ".." << x2 << " row " << y);
        EXPECT_EQ(HLineOnClearPicture(x1, x2, y, 200), HLineByPixels(x1, x2, y, 200));
    }
}

TEST(AddHLine, AddsWithAnUpperLimitAndNoLowerOne) {
    struct Case {
        uint8_t before;
        int16_t amount;
        uint8_t after;
    };
    // 250 + 10 = 260 is held at 255, but 10 - 20 = -10 is stored as its low eight bits, 246. In
    // the wrapping case 255 + 32767 = 33022 becomes -32514, which is below the limit, and its low
    // eight bits are 254.
    const Case cases[] = {
        {250, 10, 255},
        {100, 10, 110},
        {10, -20, 246},
        {0, 0, 0},
        {255, 1, 255},
        {0, -1, 255},
        {20, -20, 0},
        {0, 32767, 255},
        {245, 10, 255},
        // The sum is a 16-bit value: past 32767 it wraps negative and escapes the limit.
        {255, 32767, 254},
        {200, -32768, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.before} << " + " << c.amount);
        ClearBuffer();
        PutPixel(100, 60, c.before);
        AddHLine(100, 100, 60, c.amount);
        EXPECT_EQ(At(100, 60), c.after);
        EXPECT_EQ(At(99, 60), 0);
        EXPECT_EQ(At(101, 60), 0);
    }
}

TEST(AddHLine, ChangesOnlyThePixelsInsideTheDrawableArea) {
    struct Case {
        int16_t x1, x2, y;
        int first, last;
    };
    const Case cases[] = {
        {-10, 400, 50, 1, 318}, {400, -10, 50, 1, 318},    {0, 319, 0, 1, 0},
        {0, 319, 199, 1, 0},    {300, 330, 198, 300, 318}, {40, 30, 20, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << ".." << c.x2 << " row " << c.y);
        // Filling the array directly also sets the border pixels, which PutPixel would not reach,
        // so a stray addition there shows up as 110.
        BackBuffer.fill(100);
        AddHLine(c.x1, c.x2, c.y, 10);
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                const bool inside = y == c.y && x >= c.first && x <= c.last;
                EXPECT_EQ(At(x, y), inside ? 110 : 100) << "at " << x << ", " << y;
            }
        }
    }
}

TEST(AddHLine, AccumulatesOverRepeatedSpans) {
    ClearBuffer();
    // The sum reaches 250 after 25 spans, the 26th is held at 255, and the last four leave it
    // there.
    for (int i = 0; i < 30; ++i) {
        AddHLine(10, 20, 30, 10);
    }
    EXPECT_EQ(At(10, 30), 255);
    // This span overlaps the first only in columns 15..20: column 14 keeps 255, column 15 drops to
    // 155, and column 21 starts from 0.
    AddHLine(15, 25, 30, -100);
    EXPECT_EQ(At(14, 30), 255);
    EXPECT_EQ(At(15, 30), 155);
    EXPECT_EQ(At(21, 30), 156); // 0 - 100 keeps its low eight bits
}

} // namespace
} // namespace raster
