// The sizes a video may have, and where the screen lies in each.
#include "platform/formats/video_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::VideoScaling;

TEST(VideoSize, TakesEvenSizesWithinTheBoundsAndRefusesTheRest) {
    struct Case {
        std::string Text;
        bool Taken;
        int Width;
        int Height;
    };
    const Case cases[] = {
        {"1600x1200", true, 1600, 1200}, {"1280x720", true, 1280, 720},
        {"1920x1080", true, 1920, 1080}, {"2560x1440", true, 2560, 1440},
        {"3840x2160", true, 3840, 2160}, {"3200x2400", true, 3200, 2400},
        {"320x240", true, 320, 240},     {"640x480", true, 640, 480},
        {"1000x1000", true, 1000, 1000}, {"3840x240", true, 3840, 240},
        {"1601x1200", false, 0, 0},      {"1600x1199", false, 0, 0},
        {"318x240", false, 0, 0},        {"320x238", false, 0, 0},
        {"320x200", false, 0, 0},        {"3842x2160", false, 0, 0},
        {"3840x2402", false, 0, 0},      {"1600", false, 0, 0},
        {"x1200", false, 0, 0},          {"1600x", false, 0, 0},
        {"-1600x1200", false, 0, 0},     {"1600x+1200", false, 0, 0},
        {"1600X1200", false, 0, 0},      {"99999999999x1200", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        platform::VideoSize size{7, 7};
        std::string error;
        EXPECT_EQ(platform::ParseVideoSize(c.Text, size, &error), c.Taken);
        if (c.Taken) {
            EXPECT_EQ(size, (platform::VideoSize{c.Width, c.Height}));
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(size, (platform::VideoSize{7, 7})) << "a refused size changes nothing";
        }
    }
}

// Each refusal gives its own reason; a number too large for any size is a size too large, not
// one written wrong.
TEST(VideoSize, ARefusalSaysWhatIsWrongWithTheSize) {
    struct Case {
        const char* Text;
        const char* Reason;
    };
    const Case cases[] = {
        {"1600", "a size is written WxH, as 1600x1200"},
        {"1600x", "a size is written WxH, as 1600x1200"},
        {"-1600x1200", "a size is written WxH, as 1600x1200"},
        {"-99999999999x1200", "a size is written WxH, as 1600x1200"},
        {"1e9x1200", "a size is written WxH, as 1600x1200"},
        {"1601x1200", "the width and the height must be even"},
        {"318x240", "the size must be at least 320x240"},
        {"3842x2160", "the size may be at most 3840 wide and 2400 tall"},
        {"99999999999x1200", "the size may be at most 3840 wide and 2400 tall"},
        {"1600x99999999999999999999", "the size may be at most 3840 wide and 2400 tall"},
        {"4294967296x240", "the size may be at most 3840 wide and 2400 tall"},
        {"99999999999x2", "the size must be at least 320x240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        platform::VideoSize size{7, 7};
        std::string error;
        EXPECT_FALSE(platform::ParseVideoSize(c.Text, size, &error));
        EXPECT_EQ(error, c.Reason);
        EXPECT_EQ(size, (platform::VideoSize{7, 7}));
    }
}

TEST(VideoSize, PlacesTheFourByThreePictureAsLargeAsFitsCentredOnEvenOffsets) {
    struct Case {
        int Width;
        int Height;
        platform::VideoPlacement Placement;
        platform::AspectRatio Sample;
    };
    const Case cases[] = {
        // Whole blocks near 4:3 fill the picture, marked to show at 4:3, as before.
        {1600, 1200, {0, 0, 1600, 1200, VideoScaling::WholeBlocks}, {1, 1}},
        {1280, 1000, {0, 0, 1280, 1000, VideoScaling::WholeBlocks}, {25, 24}},
        {1920, 1400, {0, 0, 1920, 1400, VideoScaling::WholeBlocks}, {35, 36}},
        // The video sites' 16:9 sizes: square samples, black either side, sharp.
        {1280, 720, {160, 0, 960, 720, VideoScaling::Sharp}, {1, 1}},
        {1920, 1080, {240, 0, 1440, 1080, VideoScaling::Sharp}, {1, 1}},
        {2560, 1440, {320, 0, 1920, 1440, VideoScaling::Sharp}, {1, 1}},
        {3840, 2160, {480, 0, 2880, 2160, VideoScaling::Sharp}, {1, 1}},
        // A 4:3 picture of whole 5x6 blocks inside a wider one.
        {1920, 1200, {160, 0, 1600, 1200, VideoScaling::WholeBlocks}, {1, 1}},
        {3840, 2400, {320, 0, 3200, 2400, VideoScaling::WholeBlocks}, {1, 1}},
        // Taller than 4:3: black above and below, the offset rounded down to even.
        {1000, 1000, {0, 124, 1000, 750, VideoScaling::Sharp}, {1, 1}},
        {320, 2400, {0, 1080, 320, 240, VideoScaling::Sharp}, {1, 1}},
        // 4:3 but not whole blocks: the whole picture, sharp.
        {640, 480, {0, 0, 640, 480, VideoScaling::Sharp}, {1, 1}},
        {320, 240, {0, 0, 320, 240, VideoScaling::Sharp}, {1, 1}},
        // Neither: the other side is the even size nearest 4:3.
        {1002, 700, {34, 0, 934, 700, VideoScaling::Sharp}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const platform::VideoPlacement p = platform::PlacePicture({c.Width, c.Height});
        EXPECT_EQ(p.X, c.Placement.X);
        EXPECT_EQ(p.Y, c.Placement.Y);
        EXPECT_EQ(p.Width, c.Placement.Width);
        EXPECT_EQ(p.Height, c.Placement.Height);
        EXPECT_EQ(p.Scaling, c.Placement.Scaling);
        const platform::AspectRatio sample = platform::FourByThreeSampleAspect({c.Width, c.Height});
        EXPECT_EQ(sample.Numerator, c.Sample.Numerator);
        EXPECT_EQ(sample.Denominator, c.Sample.Denominator);
    }
}

// Every size the parser takes, stepped coarsely: the picture lies inside, at even offsets and
// sizes, centred to within two samples, and shows at 4:3 to within one sample of rounding.
TEST(VideoSize, EveryPlacementIsInsideEvenCentredAndFourByThree) {
    for (int width = 320; width <= 3840; width += 46) {
        for (int height = 240; height <= 2400; height += 34) {
            const platform::VideoSize size{width, height};
            const platform::VideoPlacement p = platform::PlacePicture(size);
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            ASSERT_GE(p.X, 0);
            ASSERT_GE(p.Y, 0);
            ASSERT_LE(p.X + p.Width, width);
            ASSERT_LE(p.Y + p.Height, height);
            ASSERT_EQ(p.X % 2 + p.Y % 2 + p.Width % 2 + p.Height % 2, 0);
            ASSERT_LE(std::abs((width - p.Width) - 2 * p.X), 2);
            ASSERT_LE(std::abs((height - p.Height) - 2 * p.Y), 2);
            ASSERT_GE(p.Width, 320);
            ASSERT_GE(p.Height, 240);
            // Shown width over height, with the sample's shape: 4:3 to within one sample of the
            // side that was rounded.
            const platform::AspectRatio s = platform::FourByThreeSampleAspect(size);
            const double shown = static_cast<double>(p.Width) * s.Numerator /
                                 (static_cast<double>(p.Height) * s.Denominator);
            ASSERT_NEAR(shown, 4.0 / 3.0, 4.0 / 3.0 / p.Height + 1e-9);
            // One side fills the picture.
            ASSERT_TRUE(p.Width == width || p.Height == height);
        }
    }
}

} // namespace
