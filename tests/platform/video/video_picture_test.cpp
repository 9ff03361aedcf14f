// The video module's pictures: the block filler against its plain definition, and the plain
// definition against what a block picture must be.
#include "platform/video/video_picture.h"

#include "tests/support/random_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using platform::LumaChroma;
using platform::ScreenHeight;
using platform::ScreenWidth;

// Three planes with rows longer than the picture, so a filler that ignored the stride, or wrote
// past a row's end, shows in the padding.
struct Planes {
    Planes(int width, int height, int padding)
        : Y(static_cast<size_t>((width + padding) * height), 0xA5),
          U(static_cast<size_t>((width / 2 + padding) * height / 2), 0xA5),
          V(static_cast<size_t>((width / 2 + padding) * height / 2), 0xA5),
          View{Y.data(), width + padding,     U.data(), width / 2 + padding,
               V.data(), width / 2 + padding, width,    height} {}

    std::vector<uint8_t> Y;
    std::vector<uint8_t> U;
    std::vector<uint8_t> V;
    platform::YuvPlanes View;
};

std::vector<uint8_t> RandomScreen(std::mt19937& random, int colours) {
    std::vector<uint8_t> screen(ScreenWidth * ScreenHeight);
    std::uniform_int_distribution<int> pick(0, colours - 1);
    for (uint8_t& p : screen) {
        p = static_cast<uint8_t>(pick(random));
    }
    return screen;
}

// Every whole-block size, odd and even blocks both ways; screens of random pixels over few and
// over all colours, and of long runs as the demo draws them.
TEST(VideoPicture, FillBlocksEqualsItsReferenceAtEveryBlockSize) {
    std::mt19937 random(23);
    const std::array<int, 2> sizes[] = {{320, 200},   {640, 400},   {960, 600},   {1280, 1000},
                                        {1600, 1200}, {1920, 1400}, {2240, 1800}, {3200, 2400},
                                        {960, 800},   {1600, 1000}};
    for (const auto& [width, height] : sizes) {
        for (int colours : {2, 7, 256}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " +
                         std::to_string(colours) + " colours");
            platform::LumaChromaPalette palette;
            const auto& table = palette.For(support::RandomPalette(random));
            std::vector<uint8_t> screen = RandomScreen(random, colours);
            if (colours == 7) {
                for (size_t i = 1; i < screen.size(); ++i) {
                    screen[i] = i % 37 == 0 ? screen[i] : screen[i - 1];
                }
            }
            Planes fast(width, height, 24);
            Planes plain(width, height, 24);
            platform::FillBlocks(screen.data(), table, fast.View);
            platform::FillBlocksReference(screen.data(), table, plain.View);
            EXPECT_TRUE(fast.Y == plain.Y);
            EXPECT_TRUE(fast.U == plain.U);
            EXPECT_TRUE(fast.V == plain.V);
        }
    }
}

// The plain definition: every luma sample is its block's colour, and a chroma sample whose four
// luma samples lie in one block is that block's chroma; the padding is never written.
TEST(VideoPicture, FillBlocksReferenceGivesEachBlockItsColour) {
    std::mt19937 random(5);
    platform::LumaChromaPalette palette;
    const auto& table = palette.For(support::RandomPalette(random));
    const std::vector<uint8_t> screen = RandomScreen(random, 256);
    constexpr int Width = 1280;
    constexpr int Height = 1000;
    constexpr int Padding = 8;
    Planes planes(Width, Height, Padding);
    platform::FillBlocksReference(screen.data(), table, planes.View);
    int wrong = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width + Padding; ++x) {
            const uint8_t sample = planes.Y[static_cast<size_t>(y * (Width + Padding) + x)];
            if (x >= Width) {
                wrong += sample != 0xA5;
                continue;
            }
            wrong += sample != table[screen[static_cast<size_t>(y / 5 * ScreenWidth + x / 4)]].Y;
        }
    }
    EXPECT_EQ(wrong, 0);
    int inside = 0;
    for (int y = 0; y < Height / 2; ++y) {
        for (int x = 0; x < Width / 2; ++x) {
            // Blocks of 4x5: the two columns always share a block; the two rows do unless they
            // straddle a block's bottom edge.
            if ((2 * y) / 5 != (2 * y + 1) / 5) {
                continue;
            }
            const LumaChroma& c =
                table[screen[static_cast<size_t>((2 * y) / 5 * ScreenWidth + (2 * x) / 4)]];
            const size_t at = static_cast<size_t>(y * (Width / 2 + Padding) + x);
            wrong += planes.U[at] != c.U || planes.V[at] != c.V;
            ++inside;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, Width * Height / 4 / 2);
}

// The plain definition of a sharp sample, in exact fractions: the sum over the screen pixels of
// the area each covers of the sample times its value, over the sample's area, rounded to nearest.
// A sample of a width-by-height picture covers screen columns [x*320/width, (x+1)*320/width).
uint8_t SharpSample(const std::vector<uint8_t>& values, int width, int height, int x, int y) {
    // In units of 1/(width*height) of a screen pixel's area... per axis: 1/width of a column.
    int64_t sum = 0;
    for (int row = 0; row < ScreenHeight; ++row) {
        const int64_t top = std::max<int64_t>(int64_t{row} * height, int64_t{y} * ScreenHeight);
        const int64_t bottom =
            std::min<int64_t>(int64_t{row + 1} * height, int64_t{y + 1} * ScreenHeight);
        if (bottom <= top) {
            continue;
        }
        for (int column = 0; column < ScreenWidth; ++column) {
            const int64_t left =
                std::max<int64_t>(int64_t{column} * width, int64_t{x} * ScreenWidth);
            const int64_t right =
                std::min<int64_t>(int64_t{column + 1} * width, int64_t{x + 1} * ScreenWidth);
            if (right > left) {
                sum += (right - left) * (bottom - top) *
                       values[static_cast<size_t>(row * ScreenWidth + column)];
            }
        }
    }
    const int64_t whole = int64_t{ScreenWidth} * ScreenHeight;
    return static_cast<uint8_t>((sum + whole / 2) / whole);
}

// The sharp picture against its definition, sample by sample, for luma and both chroma planes at
// sizes whose samples straddle one, two or three screen pixels.
TEST(VideoPicture, SharpPictureIsTheExactAreaMeanOfTheScreen) {
    std::mt19937 random(7);
    const std::array<int, 2> sizes[] = {{320, 240}, {640, 480}, {962, 722}, {1440, 1080}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        platform::LumaChromaPalette palette;
        const auto& table = palette.For(support::RandomPalette(random));
        const std::vector<uint8_t> screen = RandomScreen(random, 256);
        std::vector<uint8_t> y(screen.size()), u(screen.size()), v(screen.size());
        for (size_t i = 0; i < screen.size(); ++i) {
            y[i] = table[screen[i]].Y;
            u[i] = table[screen[i]].U;
            v[i] = table[screen[i]].V;
        }
        Planes planes(width, height, 6);
        platform::SharpPicture sharp(width, height);
        sharp.Fill(screen.data(), table, planes.View);
        int wrong = 0;
        // Every luma sample of a band of rows and columns (the whole at the smaller sizes).
        const int step = width > 700 ? 7 : 1;
        for (int row = 0; row < height; row += step) {
            for (int x = 0; x < width; ++x) {
                wrong += planes.Y[static_cast<size_t>(row * (width + 6) + x)] !=
                         SharpSample(y, width, height, x, row);
            }
        }
        for (int row = 0; row < height / 2; row += step) {
            for (int x = 0; x < width / 2; ++x) {
                const size_t at = static_cast<size_t>(row * (width / 2 + 6) + x);
                wrong += planes.U[at] != SharpSample(u, width / 2, height / 2, x, row);
                wrong += planes.V[at] != SharpSample(v, width / 2, height / 2, x, row);
            }
        }
        EXPECT_EQ(wrong, 0);
        // The rows' padding is never written.
        for (int row = 0; row < height; ++row) {
            for (int x = width; x < width + 6; ++x) {
                wrong += planes.Y[static_cast<size_t>(row * (width + 6) + x)] != 0xA5;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Black around the picture, nothing written inside it, and a picture placed inside the planes
// starts at its offset.
TEST(VideoPicture, TheBorderIsBlackAndThePictureGoesInsideIt) {
    Planes planes(1920, 1080, 4);
    platform::FillBorder(planes.View, 240, 0, 1440, 1080);
    int wrong = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const uint8_t sample = planes.Y[static_cast<size_t>(y * 1924 + x)];
            wrong += (x >= 240 && x < 1680) ? sample != 0xA5 : sample != 16;
        }
    }
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 960; ++x) {
            const size_t at = static_cast<size_t>(y * 964 + x);
            const bool inside = x >= 120 && x < 840;
            wrong += inside ? planes.U[at] != 0xA5 : planes.U[at] != 128;
            wrong += inside ? planes.V[at] != 0xA5 : planes.V[at] != 128;
        }
    }
    EXPECT_EQ(wrong, 0);
    const platform::YuvPlanes inside = platform::PlanesInside(planes.View, 240, 100, 1440, 880);
    EXPECT_EQ(inside.Y, planes.Y.data() + 100 * 1924 + 240);
    EXPECT_EQ(inside.U, planes.U.data() + 50 * 964 + 120);
    EXPECT_EQ(inside.V, planes.V.data() + 50 * 964 + 120);
    EXPECT_EQ(inside.Width, 1440);
    EXPECT_EQ(inside.Height, 880);
}

// A grey is exactly 128 in both chroma planes, and black and white are at the limited range's
// ends.
TEST(VideoPicture, GreysHaveNoChromaAndTheRangeIsLimited) {
    for (uint8_t v = 0; v < 64; ++v) {
        SCOPED_TRACE(static_cast<int>(v));
        const LumaChroma c = platform::ToLumaChroma({v, v, v});
        EXPECT_EQ(c.U, 128);
        EXPECT_EQ(c.V, 128);
    }
    EXPECT_EQ(platform::ToLumaChroma({0, 0, 0}).Y, 16);
    EXPECT_EQ(platform::ToLumaChroma({63, 63, 63}).Y, 235);
}

} // namespace
