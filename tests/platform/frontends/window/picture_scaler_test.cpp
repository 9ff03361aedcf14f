// The window's own scaling: nearest and whole blocks exactly, sharp blending only at block edges,
// and the blend of two colours byte by byte.
#include "platform/frontends/window/picture_scaler.h"

#include "platform/pc/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::PictureScale;
using platform::ScaleTap;

struct Screen {
    std::array<uint8_t, platform::ScreenWidth * platform::ScreenHeight> Pixels{};
    uint32_t Colours[256] = {};
};

Screen RandomScreen(uint32_t seed) {
    std::mt19937 random(seed);
    Screen screen;
    for (uint8_t& p : screen.Pixels) {
        p = static_cast<uint8_t>(random());
    }
    for (uint32_t& c : screen.Colours) {
        c = 0xFF000000u | (static_cast<uint32_t>(random()) & 0x00FFFFFFu);
    }
    return screen;
}

// The window of width x height, drawn over a background no scaling gives.
std::vector<uint32_t> Draw(const PictureScale& scale, const Screen& screen, int width, int height) {
    std::vector<uint32_t> window(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 0x12345678u);
    std::vector<uint32_t> rows;
    platform::DrawScaledPicture(scale, screen.Pixels.data(), screen.Colours, window.data(),
                                static_cast<size_t>(width), rows);
    return window;
}

// Nearest, at every size from a quarter to four times the screen: each window pixel is the colour
// of the screen pixel its middle falls in, and nothing outside the target is touched.
TEST(PictureScalerTest, NearestTakesThePixelUnderEachMiddle) {
    const Screen screen = RandomScreen(1);
    for (const auto& [width, height] :
         {std::pair{960, 720}, std::pair{1000, 700}, std::pair{123, 77}, std::pair{1600, 1200},
          std::pair{2560, 1440}, std::pair{321, 201}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const platform::WindowPicture picture = platform::PlacePicture(
            width, height, platform::Scaling::Nearest, platform::PixelShape::Vga);
        const PictureScale scale = platform::MakePictureScale(picture, platform::Scaling::Nearest);
        const std::vector<uint32_t> window = Draw(scale, screen, width, height);
        const platform::WindowArea& a = picture.Target;
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= a.X && x < a.X + a.Width && y >= a.Y && y < a.Y + a.Height;
                uint32_t expected = 0x12345678u;
                if (inside) {
                    // The middle of window pixel x, (x + 1/2), in screen pixels.
                    const int sx = (2 * (x - a.X) + 1) * 320 / (2 * a.Width);
                    const int sy = (2 * (y - a.Y) + 1) * 200 / (2 * a.Height);
                    expected = screen.Colours[screen.Pixels[static_cast<size_t>(sy * 320 + sx)]];
                }
                wrong += window[static_cast<size_t>(y * width + x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Sharp: inside each block (ScaleX x ScaleY window pixels of the upscaled screen) the colour is
// the screen pixel's own; a window pixel that blends lies on a block edge and mixes the two screen
// pixels beside it, and the taps' weights move evenly across a block edge.
TEST(PictureScalerTest, SharpBlendsOnlyNeighboursAtBlockEdges) {
    struct Case {
        int Width, Height;
        platform::PixelShape Aspect;
    };
    for (const Case& c :
         {Case{960, 720, platform::PixelShape::Vga}, Case{1000, 700, platform::PixelShape::Square},
          Case{1366, 768, platform::PixelShape::Vga}, Case{200, 150, platform::PixelShape::Vga}}) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const platform::WindowPicture picture =
            platform::PlacePicture(c.Width, c.Height, platform::Scaling::Sharp, c.Aspect);
        const PictureScale scale = platform::MakePictureScale(picture, platform::Scaling::Sharp);
        ASSERT_EQ(scale.Columns.size(), static_cast<size_t>(picture.Target.Width));
        ASSERT_EQ(scale.Rows.size(), static_cast<size_t>(picture.Target.Height));
        for (const auto* taps : {&scale.Columns, &scale.Rows}) {
            const int screen = taps == &scale.Columns ? 320 : 200;
            uint16_t last = 0;
            for (const ScaleTap& tap : *taps) {
                EXPECT_LE(tap.Weight, 256);
                EXPECT_LT(tap.Second, screen);
                if (tap.Weight != 0) {
                    EXPECT_EQ(tap.Second, tap.First + 1) << "only neighbours blend";
                } else {
                    EXPECT_EQ(tap.First, tap.Second);
                }
                EXPECT_GE(tap.First, last) << "the taps move one way";
                last = tap.First;
            }
            EXPECT_EQ(taps->front().First, 0);
            EXPECT_EQ(taps->back().Second, screen - 1);
        }
    }
    // 960 is three whole multiples across: no column blends; 720 is 3.6 down, so rows do.
    const PictureScale exact = platform::MakePictureScale(
        platform::PlacePicture(960, 720, platform::Scaling::Sharp, platform::PixelShape::Vga),
        platform::Scaling::Sharp);
    for (size_t x = 0; x < exact.Columns.size(); ++x) {
        EXPECT_EQ(exact.Columns[x],
                  (ScaleTap{static_cast<uint16_t>(x / 3), static_cast<uint16_t>(x / 3), 0}));
    }
    int blended = 0;
    for (const ScaleTap& tap : exact.Rows) {
        blended += tap.Weight != 0;
    }
    EXPECT_GT(blended, 100);
    EXPECT_LT(blended, 200);
}

// The sharp picture itself: a window pixel with no weight on either tap is its screen pixel's
// colour, and a blended one lies between its two pixels' colours in every byte.
TEST(PictureScalerTest, SharpPixelsAreTheScreensOrBetweenTwoNeighbours) {
    const Screen screen = RandomScreen(2);
    const platform::WindowPicture picture =
        platform::PlacePicture(1000, 700, platform::Scaling::Sharp, platform::PixelShape::Vga);
    const PictureScale scale = platform::MakePictureScale(picture, platform::Scaling::Sharp);
    const std::vector<uint32_t> window = Draw(scale, screen, 1000, 700);
    const platform::WindowArea& a = picture.Target;
    int exactWrong = 0;
    int outside = 0;
    for (int y = 0; y < a.Height; ++y) {
        const ScaleTap& row = scale.Rows[static_cast<size_t>(y)];
        for (int x = 0; x < a.Width; ++x) {
            const ScaleTap& column = scale.Columns[static_cast<size_t>(x)];
            const uint32_t got = window[static_cast<size_t>((a.Y + y) * 1000 + a.X + x)];
            const auto colour = [&](int sx, int sy) {
                return screen.Colours[screen.Pixels[static_cast<size_t>(sy * 320 + sx)]];
            };
            if (row.Weight == 0 && column.Weight == 0) {
                exactWrong += got != colour(column.First, row.First);
                continue;
            }
            for (int shift = 0; shift < 24; shift += 8) {
                const auto byte = [&](uint32_t c) { return (c >> shift) & 0xFFu; };
                uint32_t low = 255;
                uint32_t high = 0;
                for (const int sx : {column.First, column.Second}) {
                    for (const int sy : {row.First, row.Second}) {
                        low = std::min(low, byte(colour(sx, sy)));
                        high = std::max(high, byte(colour(sx, sy)));
                    }
                }
                outside += byte(got) < low || byte(got) > high;
            }
        }
    }
    EXPECT_EQ(exactWrong, 0);
    EXPECT_EQ(outside, 0);
}

TEST(PictureScalerTest, BlendsColoursByteByByte) {
    struct Case {
        uint32_t First, Second, Weight, Expected;
    };
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0, 0xFF000000u},   {0xFF000000u, 0xFFFFFFFFu, 256, 0xFFFFFFFFu},
        {0xFF000000u, 0xFFFFFFFFu, 128, 0xFF808080u}, {0x00102030u, 0x00302010u, 64, 0x00182028u},
        {0xFFFF0000u, 0xFF0000FFu, 192, 0xFF4000BFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::BlendColours(c.First, c.Second, c.Weight), c.Expected)
            << std::hex << c.First << " " << c.Second << " " << std::dec << c.Weight;
    }
    // Against the plain per-byte formula, on random colours and weights.
    std::mt19937 random(3);
    const auto next = [&random] { return static_cast<uint32_t>(random()); };
    for (int i = 0; i < 100000; ++i) {
        const uint32_t a = next();
        const uint32_t b = next();
        const uint32_t w = next() % 257;
        uint32_t expected = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t mixed =
                (((a >> shift) & 0xFF) * (256 - w) + ((b >> shift) & 0xFF) * w + 128) >> 8;
            expected |= mixed << shift;
        }
        ASSERT_EQ(platform::BlendColours(a, b, w), expected) << a << " " << b << " " << w;
    }
}

} // namespace
