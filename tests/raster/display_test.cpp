// The back buffer's pixel store and the display device operations.
#include "platform/pc/pc.h"
#include "platform/pc/vga.h"
#include "raster/cpu_path.h"
#include "raster/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>
#include <vector>

namespace {

using raster::BackBuffer;

// The vector code reads and writes the picture in whole lines of the cache.
TEST(BackBuffer, IsAlignedToACacheLine) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(BackBuffer.data()) % 64, 0u);
}

TEST(PutPixel, StoresOnlyInsideTheDrawableArea) {
    struct Case {
        int32_t x;
        int32_t y;
        bool stored;
    };
    const Case cases[] = {
        {1, 1, true},    {318, 198, true},  {0, 100, false},  {319, 100, false},
        {100, 0, false}, {100, 199, false}, {-1, 5, false},   {5, -1, false},
        {320, 1, false}, {1, 200, false},   {-320, 2, false}, {160, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        raster::ClearBuffer();
        raster::PutPixel(c.x, c.y, 77);
        int lit = 0;
        for (uint8_t v : BackBuffer) {
            lit += v != 0 ? 1 : 0;
        }
        EXPECT_EQ(lit, c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(BackBuffer[static_cast<size_t>(c.y * 320 + c.x)], 77);
        }
    }
}

TEST(GetPixel, ReadsWhatPutPixelStoredAndZeroOutside) {
    raster::ClearBuffer();
    for (int32_t y = 1; y < 199; y += 7) {
        for (int32_t x = 1; x < 319; x += 5) {
            raster::PutPixel(x, y, static_cast<uint8_t>(x ^ y));
        }
    }
    for (int32_t y = 1; y < 199; y += 7) {
        for (int32_t x = 1; x < 319; x += 5) {
            ASSERT_EQ(raster::GetPixel(x, y), static_cast<uint8_t>(x ^ y));
        }
    }
    BackBuffer.fill(5);
    EXPECT_EQ(raster::GetPixel(0, 0), 0);
    EXPECT_EQ(raster::GetPixel(319, 199), 0);
    EXPECT_EQ(raster::GetPixel(-1, 10), 0);
    EXPECT_EQ(raster::GetPixel(10, 199), 0);
}

TEST(ClearBuffer, ZeroesEveryByteBordersIncluded) {
    BackBuffer.fill(0xAA);
    raster::ClearBuffer();
    for (size_t i = 0; i < BackBuffer.size(); ++i) {
        ASSERT_EQ(BackBuffer[i], 0) << "offset " << i;
    }
}

TEST(Present, CopiesRowsZeroTo190AndLeavesTheRestOfTheScreen) {
    raster::SetMode(raster::GraphicsMode);
    uint8_t* screen = platform::PhysicalAddress(platform::VideoMemoryAddress);
    screen[195 * 320 + 10] = 33;
    for (size_t i = 0; i < BackBuffer.size(); ++i) {
        BackBuffer[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    raster::Present();
    for (size_t i = 0; i < 191 * 320; ++i) {
        ASSERT_EQ(screen[i], BackBuffer[i]) << "offset " << i;
    }
    EXPECT_EQ(screen[191 * 320], 0);
    EXPECT_EQ(screen[195 * 320 + 10], 33);
    EXPECT_EQ(screen[199 * 320 + 319], 0);
}

// On every path the one pass leaves video memory and the back buffer as Present and then
// ClearBuffer do: every presented byte copied, whatever the screen held there, the rows below
// left as they were, and the whole back buffer 0.
TEST(PresentAndClear, LeavesWhatPresentAndClearBufferLeave) {
    raster::SetMode(raster::GraphicsMode);
    uint8_t* screen = platform::PhysicalAddress(platform::VideoMemoryAddress);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 255);
    const auto fill = [&](uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<uint8_t>(value(random));
        }
    };
    constexpr size_t ScreenBytes = 320 * 200;
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        std::vector<uint8_t> picture(BackBuffer.size());
        fill(picture.data(), picture.size());
        std::vector<uint8_t> before(ScreenBytes);
        fill(before.data(), before.size());

        std::copy(picture.begin(), picture.end(), BackBuffer.begin());
        std::copy(before.begin(), before.end(), screen);
        raster::Present();
        raster::ClearBuffer();
        const std::vector<uint8_t> expected(screen, screen + ScreenBytes);

        std::copy(picture.begin(), picture.end(), BackBuffer.begin());
        std::copy(before.begin(), before.end(), screen);
        raster::PresentAndClear();
        for (size_t i = 0; i < ScreenBytes; ++i) {
            ASSERT_EQ(screen[i], expected[i]) << "screen offset " << i;
        }
        for (size_t i = 0; i < BackBuffer.size(); ++i) {
            ASSERT_EQ(BackBuffer[i], 0) << "back buffer offset " << i;
        }
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

std::vector<std::pair<uint16_t, uint8_t>> PortWrites;

void RecordPortWrite(uint16_t port, uint8_t value) {
    PortWrites.emplace_back(port, value);
}

TEST(SetColor, MakesExactlyFourPortWritesAndTheDacTakesThem) {
    raster::SetMode(raster::GraphicsMode);
    PortWrites.clear();
    platform::AttachPortMonitor(RecordPortWrite);
    raster::SetColor(5, 10, 20, 30);
    platform::AttachPortMonitor(nullptr);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3C8, 5}, {0x3C9, 10}, {0x3C9, 20}, {0x3C9, 30}};
    EXPECT_EQ(PortWrites, expected);
    const platform::DacEntry e = platform::CurrentPalette()[5];
    EXPECT_EQ(e.Red, 10);
    EXPECT_EQ(e.Green, 20);
    EXPECT_EQ(e.Blue, 30);
}

TEST(SetColor, PassesValuesUnmaskedAndTheDacKeepsSixBits) {
    PortWrites.clear();
    platform::AttachPortMonitor(RecordPortWrite);
    raster::SetColor(9, 0xC1, 64, 255);
    platform::AttachPortMonitor(nullptr);
    ASSERT_EQ(PortWrites.size(), 4u);
    EXPECT_EQ(PortWrites[1].second, 0xC1);
    EXPECT_EQ(PortWrites[3].second, 255);
    const platform::DacEntry e = platform::CurrentPalette()[9];
    EXPECT_EQ(e.Red, 1);
    EXPECT_EQ(e.Green, 0);
    EXPECT_EQ(e.Blue, 63);
}

// The first call sees the bit clear after the clock was read here, so before some retrace begins;
// the second sees it clear again only once that retrace is over, and then waits for the next to
// begin. Between the reading and the second return lies more than a whole refresh, 1/70 s,
// however the test is scheduled: a delay anywhere only lengthens it.
TEST(WaitRetrace, TwoCallsInARowWaitOutAWholeRefresh) {
    const auto start = std::chrono::steady_clock::now();
    raster::WaitRetrace();
    raster::WaitRetrace();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::microseconds(14'285));
}

} // namespace
