// GifAnimation: exact indices, only the changed rectangle per frame, looping, and no half file.
#include "platform/formats/gif_file.h"

#include "tests/support/gif_reader.h"
#include "tests/support/random_palette.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr int Width = platform::ScreenWidth;
constexpr int Height = platform::ScreenHeight;

using Screen = std::vector<uint8_t>;

// A seed gives the same screen at every call, so a test can name its frames by number.
Screen RandomScreen(uint32_t seed) {
    std::mt19937 random(seed);
    Screen screen(Width * Height);
    for (uint8_t& p : screen) {
        p = static_cast<uint8_t>(random());
    }
    return screen;
}

platform::DacPalette RandomPalette(uint32_t seed) {
    std::mt19937 random(seed);
    return support::RandomPalette(random);
}

// The colour table expected in the file: each six-bit component widened to eight bits, in palette
// order. It uses the platform's own ExpandDacValue, so what is compared is which colours are
// stored and where, not the widening arithmetic.
std::vector<std::array<uint8_t, 3>> Widened(const platform::DacPalette& palette) {
    std::vector<std::array<uint8_t, 3>> colours;
    for (const platform::DacEntry& e : palette) {
        colours.push_back({platform::ExpandDacValue(e.Red), platform::ExpandDacValue(e.Green),
                           platform::ExpandDacValue(e.Blue)});
    }
    return colours;
}

// Rows follow each other without padding, so (17, 40) is byte 40 * 320 + 17 = 12817. Nothing is
// checked: x must be below Width and y below Height.
void SetPixel(Screen& screen, int x, int y, uint8_t c) {
    screen[static_cast<size_t>(y * Width + x)] = c;
}

TEST(GifFrameDelayTest, RoundsToNearestHundredthButNeverBelowTwo) {
    struct Case {
        uint32_t Fps;
        uint16_t Delay;
    };
    // The delay is 100 / Fps in hundredths of a second. Halves go up: 8 gives 12.5 and so 13, 40
    // gives 2.5 and so 3. At 201 the quotient rounds to 0 and the floor of 2 takes over. The last
    // rate is the largest uint32_t, where doubling the rate in 32 bits would wrap.
    const Case cases[] = {
        {1, 100}, {3, 33},  {7, 14},  {8, 13},   {25, 4},          {30, 3},
        {40, 3},  {49, 2},  {50, 2},  {51, 2},   {67, 2},          {70, 2},
        {100, 2}, {101, 2}, {201, 2}, {1000, 2}, {4294967295u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fps);
        EXPECT_EQ(platform::GifFrameDelay(c.Fps), c.Delay);
    }
}

// Four frames that exercise each way a frame is encoded: the first whole, then a small change,
// then no change at all, then a new palette, which recolours the whole screen.
TEST(GifAnimationTest, EncodesChangedRectanglesThatComposeToEveryFrame) {
    const platform::DacPalette first = RandomPalette(1);
    const platform::DacPalette second = RandomPalette(2);
    std::vector<Screen> screens;
    std::vector<platform::DacPalette> palettes;
    screens.push_back(RandomScreen(3));
    palettes.push_back(first);
    Screen changed = screens.back();
    // Adding one and cutting to a byte turns 255 into 0, so the pixel differs whatever its random
    // value was. The two pixels are opposite corners of the rectangle that the second frame must
    // cover.
    SetPixel(changed, 17, 40, static_cast<uint8_t>(changed[40 * Width + 17] + 1));
    SetPixel(changed, 203, 151, static_cast<uint8_t>(changed[151 * Width + 203] + 1));
    screens.push_back(changed);
    palettes.push_back(first);
    screens.push_back(changed);
    palettes.push_back(first);
    screens.push_back(changed);
    palettes.push_back(second);

    // The same frames at 320x200, marked 5:6, and at 1600x1200 in 5x6 blocks.
    struct Layout {
        platform::PixelAspect Aspect;
        int BlockWidth;
        int BlockHeight;
        int AspectByte;
    };
    // GIF stores the pixel aspect as (byte + 15) / 64, so 38 gives 53 / 64 = 0.828, the nearest it
    // comes to 5:6. A byte of 0 gives no aspect, which suits the blocks: their shape is already in
    // the pixel counts.
    for (const Layout& layout : {Layout{platform::PixelAspect::Vga, 1, 1, 38},
                                 Layout{platform::PixelAspect::Blocks, 5, 6, 0}}) {
        SCOPED_TRACE(layout.BlockWidth);
        const int bw = layout.BlockWidth;
        const int bh = layout.BlockHeight;
        support::ScratchDir scratch;
        const std::string path = scratch.PathOf("run.gif");
        platform::GifAnimation animation;
        std::string error;
        // The delay of 3 hundredths is given once here and must come back in every frame.
        ASSERT_TRUE(animation.Open(path, 3, layout.Aspect, &error)) << error;
        for (size_t i = 0; i < screens.size(); ++i) {
            ASSERT_TRUE(animation.AddFrame(screens[i].data(), palettes[i], &error)) << error;
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "the name appears only when finished";
        ASSERT_TRUE(animation.Finish(&error)) << error;
        EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{"run.gif"});

        support::DecodedGif gif;
        ASSERT_TRUE(support::ReadGif(path, gif, &error)) << error;
        EXPECT_EQ(gif.Width, Width * bw);
        EXPECT_EQ(gif.Height, Height * bh);
        EXPECT_EQ(gif.AspectByte, layout.AspectByte);
        EXPECT_TRUE(gif.LoopsForever);
        // The first frame's palette becomes the global table, which is why only the last frame,
        // with another palette, carries colours of its own.
        EXPECT_EQ(gif.GlobalColours, Widened(first));
        ASSERT_EQ(gif.Frames.size(), 4u);

        struct Expected {
            int Left, Top, Width, Height;
            bool OwnColours;
        };
        // In screen pixels, scaled by the block size below. The second rectangle includes both
        // changed pixels, hence the + 1: 187 wide and 112 high. A frame without a change still
        // needs an image to carry its delay, and one pixel at the origin serves.
        const Expected expected[] = {
            {0, 0, Width, Height, false},
            {17, 40, 203 - 17 + 1, 151 - 40 + 1, false},
            {0, 0, 1, 1, false},
            {0, 0, Width, Height, true},
        };
        // Each composed screen is the result of all frames up to that one, so a rectangle too
        // small or misplaced shows as wrong pixels even if its own data decodes well.
        const std::vector<Screen> composed = support::ComposeFrames(gif);
        for (size_t i = 0; i < gif.Frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const support::GifFrame& frame = gif.Frames[i];
            EXPECT_EQ(frame.Left, expected[i].Left * bw);
            EXPECT_EQ(frame.Top, expected[i].Top * bh);
            EXPECT_EQ(frame.Width, expected[i].Width * bw);
            EXPECT_EQ(frame.Height, expected[i].Height * bh);
            EXPECT_EQ(frame.HasOwnColours, expected[i].OwnColours);
            // Colours is the table the frame is shown with, whether global or its own, so it is
            // compared for every frame.
            EXPECT_EQ(frame.Colours, Widened(palettes[i]));
            EXPECT_EQ(frame.Delay, 3);
            EXPECT_EQ(frame.Disposal, 1) << "each frame is left in place for the next to cover";
            int wrong = 0;
            for (int y = 0; y < Height * bh; ++y) {
                for (int x = 0; x < Width * bw; ++x) {
                    // Each file pixel is traced back to its screen pixel by whole division: with
                    // 5x6 blocks, (1019, 911) belongs to (203, 151). Mismatches are counted, since
                    // a separate expectation for each of the 1,920,000 pixels could flood the log.
                    wrong += composed[i][static_cast<size_t>(y * Width * bw + x)] !=
                             screens[i][static_cast<size_t>((y / bh) * Width + x / bw)];
                }
            }
            EXPECT_EQ(wrong, 0) << "every pixel of the composed frame";
        }
    }
}

TEST(GifAnimationTest, AnAnimationNotFinishedLeavesNoFile) {
    support::ScratchDir scratch;
    const Screen screen = RandomScreen(5);
    {
        // This animation goes out of scope without Finish or Discard, so its destruction alone
        // must leave nothing behind. The directory check at the end of the test covers it together
        // with the second one.
        platform::GifAnimation animation;
        ASSERT_TRUE(
            animation.Open(scratch.PathOf("dropped.gif"), 2, platform::PixelAspect::Vga, nullptr));
        ASSERT_TRUE(animation.AddFrame(screen.data(), RandomPalette(6), nullptr));
        EXPECT_TRUE(support::FilesIn(scratch.Path()).empty())
            << "frames go to a file without a name";
    }
    platform::GifAnimation discarded;
    ASSERT_TRUE(
        discarded.Open(scratch.PathOf("discarded.gif"), 2, platform::PixelAspect::Vga, nullptr));
    ASSERT_TRUE(discarded.AddFrame(screen.data(), RandomPalette(6), nullptr));
    discarded.Discard();
    std::string error;
    // After Discard there is nothing left to finish, so Finish must report failure and must not
    // create the name.
    EXPECT_FALSE(discarded.Finish(&error));
    EXPECT_TRUE(support::FilesIn(scratch.Path()).empty());
}

TEST(GifAnimationTest, FailsToOpenWhereNoFileCanBeCreated) {
    support::ScratchDir scratch;
    platform::GifAnimation animation;
    std::string error;
    // The parent directory does not exist, so the failure comes at Open, before any frame has been
    // encoded.
    EXPECT_FALSE(
        animation.Open(scratch.PathOf("missing/run.gif"), 2, platform::PixelAspect::Vga, &error));
    EXPECT_EQ(error, "No such file or directory");
    // A caller that goes on after a failed Open gets false from AddFrame as well.
    EXPECT_FALSE(animation.AddFrame(RandomScreen(1).data(), RandomPalette(1), &error));
    EXPECT_TRUE(support::FilesIn(scratch.Path()).empty());
}

TEST(GifAnimationTest, AnAnimationWithoutFramesIsNotWritten) {
    support::ScratchDir scratch;
    platform::GifAnimation animation;
    ASSERT_TRUE(
        animation.Open(scratch.PathOf("empty.gif"), 2, platform::PixelAspect::Vga, nullptr));
    std::string error;
    // Open succeeds here; the lack of frames is only known at Finish, which must then refuse, give
    // a reason and leave the directory empty.
    EXPECT_FALSE(animation.Finish(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(support::FilesIn(scratch.Path()).empty());
}

// Each animation has a temporary file of its own: two written to one name at once do not mix,
// the one finished last is the file, and neither touches an unrelated file named like a twin.
TEST(GifAnimationTest, TwoAnimationsOfOneNameDoNotMixAndATmpFileSurvives) {
    support::ScratchDir scratch;
    const std::string path = scratch.PathOf("run.gif");
    // A writer that built its temporary name by adding .tmp to the path would overwrite this file.
    scratch.WriteFile("run.gif.tmp", "an unrelated file");
    const platform::DacPalette palette = RandomPalette(20);
    const Screen firstScreens[] = {RandomScreen(21), RandomScreen(22)};
    const Screen secondScreens[] = {RandomScreen(23), RandomScreen(24)};
    platform::GifAnimation first;
    platform::GifAnimation second;
    std::string error;
    ASSERT_TRUE(first.Open(path, 2, platform::PixelAspect::Vga, &error)) << error;
    // The different delay, 5 against 2, shows afterwards whose header and frames the file holds.
    ASSERT_TRUE(second.Open(path, 5, platform::PixelAspect::Vga, &error)) << error;
    for (size_t i = 0; i < 2; ++i) {
        // Frames are added in turn while both files are open, so a shared temporary file would
        // hold a mixture of the two.
        ASSERT_TRUE(first.AddFrame(firstScreens[i].data(), palette, &error)) << error;
        ASSERT_TRUE(second.AddFrame(secondScreens[i].data(), palette, &error)) << error;
    }
    ASSERT_TRUE(first.Finish(&error)) << error;
    // Finishing second replaces the run.gif that the first has just put there. The order matters:
    // the checks below expect the second one's frames and delay.
    ASSERT_TRUE(second.Finish(&error)) << error;

    support::DecodedGif gif;
    ASSERT_TRUE(support::ReadGif(path, gif, &error)) << error;
    ASSERT_EQ(gif.Frames.size(), 2u);
    const std::vector<Screen> composed = support::ComposeFrames(gif);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(gif.Frames[i].Delay, 5);
        EXPECT_TRUE(composed[i] == secondScreens[i]);
    }
    EXPECT_EQ(support::ReadFile(scratch.PathOf("run.gif.tmp")), "an unrelated file");
    EXPECT_EQ(support::FilesIn(scratch.Path()),
              (std::vector<std::string>{"run.gif", "run.gif.tmp"}));
}

} // namespace
