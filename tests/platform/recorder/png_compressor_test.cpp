// PngCompressor: the frames come back in the order they went in, each with the PNG that
// EncodeIndexedPng makes of it alone, whatever the number of workers; the line it holds is
// bounded.
#include "platform/recorder/png_compressor.h"

#include "platform/formats/png_file.h"
#include "tests/support/random_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <sched.h>

namespace {

constexpr size_t ScreenBytes = static_cast<size_t>(platform::ScreenWidth) * platform::ScreenHeight;

struct Screen {
    std::vector<uint8_t> Pixels;
    platform::DacPalette Palette;
};

// Screens unlike one another: runs of one index of random lengths, as the demo's flat faces make,
// and a random palette each, so that a PNG handed back with another frame's number shows.
std::vector<Screen> RandomScreens(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Screen> screens(count);
    for (Screen& screen : screens) {
        screen.Pixels.resize(ScreenBytes);
        size_t i = 0;
        while (i < ScreenBytes) {
            const size_t run = std::min<size_t>(ScreenBytes - i, 1 + random() % 2000);
            std::fill_n(screen.Pixels.begin() + static_cast<ptrdiff_t>(i), run,
                        static_cast<uint8_t>(random()));
            i += run;
        }
        screen.Palette = support::RandomPalette(random);
    }
    return screens;
}

std::vector<uint8_t> PngOf(const Screen& screen, platform::PixelAspect aspect) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(platform::EncodeIndexedPng(screen.Pixels.data(), platform::ScreenWidth,
                                           platform::ScreenHeight, screen.Palette, aspect, bytes));
    return bytes;
}

TEST(PngCompressorTest, FramesComeBackInOrderWithTheirOwnPngWhateverTheWorkers) {
    const std::vector<Screen> screens = RandomScreens(40, 7);
    for (const platform::PixelAspect aspect :
         {platform::PixelAspect::Vga, platform::PixelAspect::Blocks}) {
        std::vector<std::vector<uint8_t>> expected;
        for (const Screen& screen : screens) {
            expected.push_back(PngOf(screen, aspect));
        }
        for (const int workers : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            platform::PngCompressor compressor(aspect, workers);
            std::vector<uint64_t> numbers;
            const auto check = [&](const platform::PngCompressor::Frame& frame) {
                numbers.push_back(frame.Number);
                const size_t i = static_cast<size_t>(frame.Number - 100);
                ASSERT_LT(i, screens.size());
                EXPECT_TRUE(frame.Failure.empty()) << frame.Failure;
                EXPECT_TRUE(frame.Png == expected[i]) << "frame " << frame.Number;
                EXPECT_TRUE(frame.Pixels == screens[i].Pixels);
                EXPECT_TRUE(frame.Palette == screens[i].Palette);
            };
            for (size_t i = 0; i < screens.size(); ++i) {
                compressor.Add(100 + i, screens[i].Pixels.data(), screens[i].Palette);
                // As the recorder takes them: what is ready, and the oldest while the line is
                // full.
                while (auto frame = compressor.Take(compressor.Full())) {
                    check(*frame);
                }
            }
            while (auto frame = compressor.Take(true)) {
                check(*frame);
            }
            ASSERT_EQ(numbers.size(), screens.size());
            for (size_t i = 0; i < numbers.size(); ++i) {
                EXPECT_EQ(numbers[i], 100 + i);
            }
            EXPECT_EQ(compressor.Take(true), nullptr) << "an empty line has nothing to give";
        }
    }
}

// The line is full at two frames for each worker, and has room again once the oldest is taken;
// the copy of a screen is taken when it is added, so the caller may change its own at once.
TEST(PngCompressorTest, TheLineHoldsTwoFramesForEachWorkerAndCopiesTheScreens) {
    const std::vector<Screen> screens = RandomScreens(7, 11);
    platform::PngCompressor compressor(platform::PixelAspect::Vga, 3);
    std::vector<uint8_t> changing = screens[0].Pixels;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FALSE(compressor.Full()) << i << " frames added";
        changing = screens[i].Pixels;
        compressor.Add(i, changing.data(), screens[i].Palette);
        changing.assign(ScreenBytes, 0);
    }
    EXPECT_TRUE(compressor.Full());
    const auto oldest = compressor.Take(true);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->Number, 0u);
    EXPECT_TRUE(oldest->Png == PngOf(screens[0], platform::PixelAspect::Vga));
    EXPECT_FALSE(compressor.Full());
    for (size_t i = 1; i < 6; ++i) {
        const auto frame = compressor.Take(true);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Number, i);
        EXPECT_TRUE(frame->Png == PngOf(screens[i], platform::PixelAspect::Vga));
    }
}

// One worker for each core the process may use but the recorder's own, at least one and at most
// eight: held to one core, three and all of them in turn.
TEST(PngCompressorTest, TheWorkersFollowTheCoresThisProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            cores.push_back(cpu);
        }
    }
    for (const size_t count : {size_t{1}, size_t{3}, cores.size()}) {
        if (count > cores.size()) {
            continue;
        }
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < count; ++i) {
            CPU_SET(cores[i], &some);
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const int expected = std::clamp(static_cast<int>(count) - 1, 1, 8);
        EXPECT_EQ(platform::PngCompressor::WorkersHere(), expected) << count << " cores";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
