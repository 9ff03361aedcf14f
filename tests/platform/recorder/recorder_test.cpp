// The recording frontend: its simulated clock, its keystroke after the last frame, its files.
#include "platform/recorder/recorder.h"

#include "platform/formats/frame_digest.h"
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"
#include "platform/pc/vga.h"

#include "tests/support/png_reader.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Wide enough for any frame number times 100.
__extension__ typedef unsigned __int128 Wide;

// A time of day the tests can compare as a whole and print when it differs.
struct ClockReading {
    int Hour, Minute, Second, Hundredths;
    friend bool operator==(const ClockReading&, const ClockReading&) = default;
};

ClockReading Read(const platform::DosTime& t) {
    return {t.Hour, t.Minute, t.Second, t.Hundredths};
}

// GoogleTest finds this by the argument's namespace and prints readings with it. Nothing is
// padded, so 12:0:1.5 means five hundredths, not five tenths.
std::ostream& operator<<(std::ostream& out, const ClockReading& t) {
    return out << t.Hour << ":" << t.Minute << ":" << t.Second << "." << t.Hundredths;
}

TEST(SimulatedClockTest, StartsAtNoonAndAdvancesOneFrameAtATime) {
    struct Case {
        uint64_t Frame;
        uint32_t Fps;
        ClockReading Reading;
    };
    // Fractions are cut, never rounded: frame 2 at 3 a second is 66.67 hundredths and reads 66.
    // From noon to midnight is 43200 seconds, which is where the hour goes back to 0.
    const Case cases[] = {
        {0, 70, {12, 0, 0, 0}},
        {1, 70, {12, 0, 0, 1}},   // 1/70 s is 1.43 hundredths, cut
                                  // to 1
        {7, 70, {12, 0, 0, 10}},  // exactly a tenth
        {69, 70, {12, 0, 0, 98}}, // 98.57 hundredths
        {70, 70, {12, 0, 1, 0}},
        {4200, 70, {12, 1, 0, 0}},
        {1, 3, {12, 0, 0, 33}},
        {2, 3, {12, 0, 0, 66}},
        {3, 3, {12, 0, 1, 0}},
        {43199, 1, {23, 59, 59, 0}},
        {43200, 1, {0, 0, 0, 0}}, // midnight: the clock gives times of day only
        {43200 + 86400, 1, {0, 0, 0, 0}},
        {999, 1000, {12, 0, 0, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Frame) + " at " + std::to_string(c.Fps));
        EXPECT_EQ(Read(platform::SimulatedTimeOfDay(c.Frame, c.Fps)), c.Reading);
    }
}

// Frame n reads noon plus n/R seconds cut to hundredths, for any n and R, however large.
TEST(SimulatedClockTest, IsExactForAnyFrameAndRate) {
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        // Even rounds take a full 64-bit frame and odd ones a frame below ten million; every third
        // round takes a full 32-bit rate, the others 1 to 200. Two and three share no factor, so
        // large and small meet in all four pairings.
        const uint64_t frame = i % 2 == 0 ? random() : random() % 10'000'000;
        const auto fps = static_cast<uint32_t>(i % 3 == 0 ? random() : random() % 200 + 1);
        // Only the rate cut to 32 bits can come out zero, and the division below could not take
        // it.
        if (fps == 0) {
            continue;
        }
        // A 64-bit frame times 100 overflows 64 bits, so the product is made in 128.
        const Wide hundredths = static_cast<Wide>(frame) * 100 / fps;
        // Counted in hundredths: 360000 to an hour and 8640000 to a day. Frame 70 at 70 a second
        // gives 4320000 + 100, which splits into 12:00:01.00.
        const auto ofDay = static_cast<uint64_t>((12 * 360000 + hundredths) % 8640000);
        const ClockReading expected{
            static_cast<int>(ofDay / 360000), static_cast<int>(ofDay / 6000 % 60),
            static_cast<int>(ofDay / 100 % 60), static_cast<int>(ofDay % 100)};
        ASSERT_EQ(Read(platform::SimulatedTimeOfDay(frame, fps)), expected)
            << "frame " << frame << " at " << fps;
    }
}

// Drives the recorder as the driver would: mode 13h, a frame into video memory, the keyboard
// poll, and text mode at the end.
TEST(RecorderTest, KeepsFramesFromTheFirstAndReportsAKeyAfterTheLast) {
    support::ScratchDir scratch;
    platform::RecorderOptions options;
    options.Frames = 4;
    options.First = 2;
    // At 50 frames a second each frame lasts exactly two hundredths, so the readings expected
    // below need no rounding.
    options.FramesPerSecond = 50;
    options.PngDirectory = scratch.MakeDirectory("png");
    options.DigestsPath = scratch.PathOf("digests.txt");
    platform::InstallRecorder(options);

    platform::BiosSetVideoMode(0x13);
    EXPECT_EQ(Read(platform::DosGetTime()), (ClockReading{12, 0, 0, 0}));
    uint8_t* screen = platform::PhysicalAddress(platform::VideoMemoryAddress);
    std::string expectedDigests;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        // Reading the clock does not move it: noon was read once already before the loop. It is
        // the keyboard poll closing each round that ends the frame, so there must be one poll a
        // round.
        EXPECT_EQ(Read(platform::DosGetTime()), (ClockReading{12, 0, 0, 2 * n}));
        // 321 is one row and one column, so each frame adds a pixel down the diagonal and leaves
        // the earlier ones: frame 2 holds 100, 101 and 102.
        screen[n * 321] = static_cast<uint8_t>(100 + n);
        char line[64];
        // The digest is taken before the poll, while video memory still holds just what the
        // recorder is about to be given.
        std::snprintf(line, sizeof line, "%d %016" PRIx64 "\n", n,
                      platform::ScreenDigest(platform::VideoMemory(), platform::CurrentPalette()));
        if (n >= 2) {
            expectedDigests += line;
        }
        EXPECT_EQ(platform::BiosKeystrokeWaiting(), n == 3);
    }
    platform::BiosSetVideoMode(0x03);
    // The keystroke stays waiting, and no frame past the last is kept.
    EXPECT_TRUE(platform::BiosKeystrokeWaiting());
    // The frontend is shared by the whole process, so the recorder is taken out before its files
    // are read and before another test runs.
    platform::InstallFrontend(nullptr);

    // The whole file is compared, so a line for frame 0 or 1, or one after frame 3, would fail
    // here.
    EXPECT_EQ(support::ReadFile(options.DigestsPath), expectedDigests);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(options.PngDirectory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00002.png", "frame-00003.png"}));
    for (int n = 2; n < 4; ++n) {
        SCOPED_TRACE(n);
        support::IndexedPng png;
        ASSERT_TRUE(support::ReadIndexedPng(
            options.PngDirectory + "/frame-0000" + std::to_string(n) + ".png", png));
        ASSERT_EQ(png.Width, 320);
        ASSERT_EQ(png.Height, 200);
        // Pixels of later frames must still be 0, which shows that each PNG holds the screen as it
        // was at its own poll: in frame 2 the fourth pixel is 0, though memory held 103 by the
        // end.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(png.Indices[static_cast<size_t>(k * 321)], k <= n ? 100 + k : 0);
        }
    }
}

} // namespace
