// The window's picture area for each scaling and pixel shape.
#include "platform/frontends/window/window_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::PixelShape;
using platform::Scaling;
using platform::WindowArea;

// Checks PlacePicture twice over: against a table of exact answers, then by rules that must hold
// across a sweep of window sizes. An answer is a target rectangle inside the window plus ScaleX
// and ScaleY, the whole multiples of a screen pixel. Those are zero when the picture is simply
// fitted.
TEST(WindowLayout, PlacesThePictureForEverySetting) {
    struct Case {
        int Width, Height;
        Scaling Scale;
        PixelShape Aspect;
        WindowArea Target;
        int ScaleX, ScaleY;
    };
    // Take 1000x700 with square pixels: 8:5 at full width is 625 high, and the 75 spare rows put Y
    // at 37, rounded down. Sharp then rounds 1000 / 320 = 3.125 up to 4. For Integer at 960x720,
    // 3x3 and 2x3 are equally far from 5:6 (one sixth each way), so the larger, 3x3, wins.
    const Case cases[] = {
        // Fitted at 4:3 or 8:5, centred, as large as fits.
        {960, 720, Scaling::Nearest, PixelShape::Vga, {0, 0, 960, 720}, 0, 0},
        {1200, 600, Scaling::Nearest, PixelShape::Vga, {200, 0, 800, 600}, 0, 0},
        {600, 900, Scaling::Nearest, PixelShape::Vga, {0, 225, 600, 450}, 0, 0},
        {960, 720, Scaling::Nearest, PixelShape::Square, {0, 60, 960, 600}, 0, 0},
        {1000, 700, Scaling::Nearest, PixelShape::Square, {0, 37, 1000, 625}, 0, 0},
        // Sharp: the fitted area, drawn first at the next whole multiples up.
        {960, 720, Scaling::Sharp, PixelShape::Vga, {0, 0, 960, 720}, 3, 4},
        {1000, 700, Scaling::Sharp, PixelShape::Square, {0, 37, 1000, 625}, 4, 4},
        {960, 720, Scaling::Sharp, PixelShape::Square, {0, 60, 960, 600}, 3, 3},
        {200, 150, Scaling::Sharp, PixelShape::Vga, {0, 0, 200, 150}, 1, 1},
        // Integer: the multiples nearest the 5:6 pixel, the largest of equally near ones.
        {1600, 1200, Scaling::Integer, PixelShape::Vga, {0, 0, 1600, 1200}, 5, 6},
        {1280, 1000, Scaling::Integer, PixelShape::Vga, {0, 0, 1280, 1000}, 4, 5},
        {1920, 1080, Scaling::Integer, PixelShape::Vga, {320, 40, 1280, 1000}, 4, 5},
        {960, 720, Scaling::Integer, PixelShape::Vga, {0, 60, 960, 600}, 3, 3},
        {2560, 1600, Scaling::Integer, PixelShape::Vga, {480, 200, 1600, 1200}, 5, 6},
        {1920, 1080, Scaling::Integer, PixelShape::Square, {160, 40, 1600, 1000}, 5, 5},
        {320, 200, Scaling::Integer, PixelShape::Square, {0, 0, 320, 200}, 1, 1},
        // Smaller than one multiple: fitted as nearest.
        {300, 300, Scaling::Integer, PixelShape::Vga, {0, 37, 300, 225}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " scale " +
                     std::to_string(static_cast<int>(c.Scale)) + " aspect " +
                     std::to_string(static_cast<int>(c.Aspect)));
        const platform::WindowPicture p =
            platform::PlacePicture(c.Width, c.Height, c.Scale, c.Aspect);
        EXPECT_EQ(p.Target, c.Target);
        EXPECT_EQ(p.ScaleX, c.ScaleX);
        EXPECT_EQ(p.ScaleY, c.ScaleY);
    }
}

// On every output the target lies inside it, centred, and integer blocks fill it exactly.
TEST(WindowLayout, TheTargetAlwaysFitsAndIsCentred) {
    // Both steps are odd, so the sweep meets even and odd sizes in each direction, starting from a
    // single pixel.
    for (int width = 1; width <= 2600; width += 37) {
        for (int height = 1; height <= 1700; height += 29) {
            for (const Scaling scale : {Scaling::Nearest, Scaling::Sharp, Scaling::Integer}) {
                for (const PixelShape aspect : {PixelShape::Vga, PixelShape::Square}) {
                    const platform::WindowPicture p =
                        platform::PlacePicture(width, height, scale, aspect);
                    const WindowArea& t = p.Target;
                    // ASSERT ends the test at the first bad size instead of reporting thousands.
                    ASSERT_GE(t.X, 0);
                    ASSERT_GE(t.Y, 0);
                    ASSERT_LE(t.X + t.Width, width);
                    ASSERT_LE(t.Y + t.Height, height);
                    // This is the left margin minus the right one. An odd remainder cannot be
                    // split evenly, so one pixel of difference is allowed: margins of 37 and 38
                    // give -1.
                    ASSERT_LE(std::abs(2 * t.X + t.Width - width), 1);
                    ASSERT_LE(std::abs(2 * t.Y + t.Height - height), 1);
                    // A zero scale marks a window too small for one whole multiple, where the
                    // picture is fitted and the block sizes do not apply.
                    if (scale == Scaling::Integer && p.ScaleX > 0) {
                        ASSERT_EQ(t.Width, 320 * p.ScaleX);
                        ASSERT_EQ(t.Height, 200 * p.ScaleY);
                    }
                    if (scale == Scaling::Sharp) {
                        // The enlarged screen must cover the target, so that the second step never
                        // has to enlarge: 4 * 320 = 1280 for a target 1000 wide.
                        ASSERT_GE(320 * p.ScaleX, t.Width);
                        ASSERT_GE(200 * p.ScaleY, t.Height);
                    }
                }
            }
        }
    }
}

} // namespace
