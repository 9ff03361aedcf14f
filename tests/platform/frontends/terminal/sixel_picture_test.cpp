// The screen as a sixel image: the stream read back into pixels by a sixel reader of the test's
// own, and compared with the screen scaled the same way.
#include "platform/frontends/terminal/sixel_picture.h"
#include "platform/frontends/terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::CellRectangle;
using platform::DacPalette;
using platform::PixelShape;
using platform::SixelPicture;
using platform::TerminalSize;

constexpr int Width = 320;
constexpr int Height = 200;

struct SixelImage {
    int CursorColumn = -1;
    int CursorRow = -1;
    int Width = 0;
    int Height = 0;
    // Register of each pixel, -1 where none was set.
    std::vector<int> Pixels;
    std::map<int, std::array<int, 3>> Registers; // percentages
};

int ReadNumber(std::string_view bytes, size_t& i) {
    int n = 0;
    EXPECT_TRUE(i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') << "a number at " << i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
        n = n * 10 + (bytes[i++] - '0');
    }
    return n;
}

// Reads one image, its cursor move first, from bytes at i; i is left past its end.
SixelImage ReadSixelAt(std::string_view bytes, size_t& i) {
    SixelImage image;
    EXPECT_EQ(bytes.substr(i, 2), "\x1b[");
    i += 2;
    image.CursorRow = ReadNumber(bytes, i) - 1;
    EXPECT_EQ(bytes[i++], ';');
    image.CursorColumn = ReadNumber(bytes, i) - 1;
    EXPECT_EQ(bytes[i++], 'H');
    EXPECT_EQ(bytes.substr(i, 8), "\x1bP0;1;0q");
    i += 8;
    EXPECT_EQ(bytes.substr(i, 5), "\"1;1;");
    i += 5;
    image.Width = ReadNumber(bytes, i);
    EXPECT_EQ(bytes[i++], ';');
    image.Height = ReadNumber(bytes, i);
    image.Pixels.assign(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height), -1);
    int colour = -1;
    int x = 0;
    int top = 0;
    const auto put = [&](char sixel, int count) {
        EXPECT_TRUE(sixel >= '?' && sixel <= '~') << "not a sixel: " << static_cast<int>(sixel);
        EXPECT_GE(colour, 0) << "a sixel before any colour";
        EXPECT_TRUE(image.Registers.contains(colour)) << "register " << colour << " undefined";
        const int bits = sixel - '?';
        for (int k = 0; k < count; ++k, ++x) {
            for (int r = 0; r < 6; ++r) {
                if ((bits >> r & 1) == 0) {
                    continue;
                }
                ASSERT_TRUE(x < image.Width && top + r < image.Height) << "outside the raster";
                image.Pixels[static_cast<size_t>((top + r) * image.Width + x)] = colour;
            }
        }
    };
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\x1b') {
            EXPECT_EQ(bytes.substr(i, 2), "\x1b\\") << "the image ends";
            i += 2;
            return image;
        }
        ++i;
        if (c == '#') {
            colour = ReadNumber(bytes, i);
            if (i < bytes.size() && bytes[i] == ';') {
                ++i;
                EXPECT_EQ(ReadNumber(bytes, i), 2) << "colours in RGB";
                std::array<int, 3> rgb{};
                for (int& v : rgb) {
                    EXPECT_EQ(bytes[i++], ';');
                    v = ReadNumber(bytes, i);
                    EXPECT_LE(v, 100);
                }
                image.Registers[colour] = rgb;
            }
        } else if (c == '!') {
            const int count = ReadNumber(bytes, i);
            put(bytes[i++], count);
        } else if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            top += 6;
        } else {
            put(c, 1);
        }
    }
    ADD_FAILURE() << "the image was never ended";
    return image;
}

// A refresh of one whole image.
SixelImage ReadSixel(std::string_view bytes) {
    size_t i = 0;
    SixelImage image = ReadSixelAt(bytes, i);
    EXPECT_EQ(i, bytes.size()) << "the image ends the stream";
    return image;
}

// The terminal's pixels, as a terminal with cells of the given size draws each image at its
// cursor's cell: each pixel its register's percentages (0xRRGGBB of percentages), or -1 where no
// image ever set it.
class SixelScreen {
public:
    SixelScreen(const TerminalSize& size)
        : cellWidth_(size.Width / size.Columns), cellHeight_(size.Height / size.Rows),
          width_(size.Width), height_(size.Height),
          pixels_(static_cast<size_t>(size.Width) * static_cast<size_t>(size.Height), -1) {}

    // Draws every image of a refresh; gives how many there were, and the rows they covered.
    int Draw(std::string_view bytes, int* rows = nullptr) {
        int images = 0;
        int covered = 0;
        for (size_t i = 0; i < bytes.size();) {
            const SixelImage image = ReadSixelAt(bytes, i);
            ++images;
            covered += image.Height;
            const int left = image.CursorColumn * cellWidth_;
            const int top = image.CursorRow * cellHeight_;
            for (int y = 0; y < image.Height; ++y) {
                for (int x = 0; x < image.Width; ++x) {
                    const int r = image.Pixels[static_cast<size_t>(y * image.Width + x)];
                    if (r < 0) {
                        continue;
                    }
                    EXPECT_TRUE(left + x < width_ && top + y < height_) << "off the screen";
                    const std::array<int, 3>& p = image.Registers.at(r);
                    pixels_[static_cast<size_t>((top + y) * width_ + left + x)] =
                        p[0] << 16 | p[1] << 8 | p[2];
                }
            }
        }
        if (rows != nullptr) {
            *rows = covered;
        }
        return images;
    }

    // Every pixel of the picture's area is the VGA pixel under its centre in its DAC entry's
    // percentages, and nothing outside the area was drawn.
    void ExpectPicture(const SixelPicture& picture, const std::vector<uint8_t>& screen,
                       const DacPalette& palette) const {
        const int left = picture.Placement().Left * cellWidth_;
        const int top = picture.Placement().Top * cellHeight_;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const int shown = pixels_[static_cast<size_t>(y * width_ + x)];
                const int ix = x - left;
                const int iy = y - top;
                if (ix < 0 || iy < 0 || ix >= picture.ImageWidth() || iy >= picture.ImageHeight()) {
                    ASSERT_EQ(shown, -1) << "drawn outside the picture at " << x << "," << y;
                    continue;
                }
                const int sx = (2 * ix + 1) * Width / (2 * picture.ImageWidth());
                const int sy = (2 * iy + 1) * Height / (2 * picture.ImageHeight());
                const platform::DacEntry& e = palette[screen[static_cast<size_t>(sy * Width + sx)]];
                const int expected = platform::SixelPercentage(e.Red) << 16 |
                                     platform::SixelPercentage(e.Green) << 8 |
                                     platform::SixelPercentage(e.Blue);
                ASSERT_EQ(shown, expected) << "pixel " << ix << "," << iy << " of the picture";
            }
        }
    }

private:
    int cellWidth_;
    int cellHeight_;
    int width_;
    int height_;
    std::vector<int> pixels_;
};

DacPalette RandomPalette(std::mt19937& random) {
    DacPalette palette{};
    for (auto& entry : palette) {
        entry = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                 static_cast<uint8_t>(random() % 64)};
    }
    return palette;
}

// Every pixel of the image is the VGA pixel under its centre, and every register the nearest
// percentages of its DAC entry.
void ExpectPicture(const SixelImage& image, const SixelPicture& picture,
                   const std::vector<uint8_t>& screen, const DacPalette& palette) {
    ASSERT_EQ(image.Width, picture.ImageWidth());
    ASSERT_EQ(image.Height, picture.ImageHeight());
    for (int y = 0; y < image.Height; ++y) {
        const int sy = (2 * y + 1) * Height / (2 * image.Height);
        for (int x = 0; x < image.Width; ++x) {
            const int sx = (2 * x + 1) * Width / (2 * image.Width);
            ASSERT_EQ(image.Pixels[static_cast<size_t>(y * image.Width + x)],
                      screen[static_cast<size_t>(sy * Width + sx)])
                << "pixel " << x << "," << y;
        }
    }
    for (const auto& [index, rgb] : image.Registers) {
        const platform::DacEntry& e = palette[static_cast<size_t>(index)];
        const std::array<uint8_t, 3> dac = {e.Red, e.Green, e.Blue};
        for (size_t k = 0; k < 3; ++k) {
            // Shown as 255 * percentage / 100, against the DAC's value widened to eight bits.
            const double shown = 255.0 * rgb[k] / 100.0;
            EXPECT_LE(std::abs(shown - platform::ExpandDacValue(dac[k])), 2.6)
                << "register " << index;
            EXPECT_EQ(rgb[k], (dac[k] * 100 + 31) / 63) << "register " << index;
        }
    }
}

TEST(SixelPicture, DrawsTheScreenInTheDacsOwnColourRegisters) {
    for (const PixelShape shape : {PixelShape::Vga, PixelShape::Square}) {
        std::mt19937 random(13);
        const DacPalette palette = RandomPalette(random);
        std::vector<uint8_t> screen(size_t{Width} * Height);
        for (size_t i = 0; i < screen.size(); ++i) {
            // Runs and single pixels, so both codings of a run are read.
            screen[i] = static_cast<uint8_t>(i % 320 < 160 ? (i / 9) % 256 : random() % 256);
        }
        SixelPicture picture(shape);
        const TerminalSize size{160, 60, 1280, 960};
        picture.Fit(size);
        const CellRectangle place = picture.Placement();
        TerminalSize usable = size;
        usable.Rows = 59;
        usable.Height = 59 * 16;
        EXPECT_EQ(place, platform::FitPixelPicture(usable, shape)) << "all rows but the last";
        EXPECT_EQ(picture.ImageWidth(), place.Columns * 8);
        EXPECT_EQ(picture.ImageHeight(), place.Rows * 16);
        const SixelImage image = ReadSixel(picture.Render(screen.data(), palette));
        EXPECT_EQ(image.CursorColumn, place.Left);
        EXPECT_EQ(image.CursorRow, place.Top);
        ExpectPicture(image, picture, screen, palette);
    }
}

TEST(SixelPicture, SendsAgainOnlyWhenAPixelOrAColourChanged) {
    std::mt19937 random(17);
    DacPalette palette = RandomPalette(random);
    std::vector<uint8_t> screen(size_t{Width} * Height, 3);
    SixelPicture picture;
    // No pixel size told: cells of 8x16 are taken.
    picture.Fit({80, 24, 0, 0});
    EXPECT_EQ(picture.ImageWidth() % 8, 0);
    EXPECT_EQ(picture.ImageHeight(), picture.Placement().Rows * 16);
    SixelScreen shown({80, 24, 640, 384});
    ExpectPicture(ReadSixel(picture.Render(screen.data(), palette)), picture, screen, palette);
    EXPECT_EQ(picture.Render(screen.data(), palette), "");
    // A pixel changed: the screen is the whole new picture once that refresh is drawn.
    picture.Fit({80, 24, 0, 0});
    shown.Draw(picture.Render(screen.data(), palette));
    screen[100 * Width + 50] = 200;
    EXPECT_EQ(shown.Draw(picture.Render(screen.data(), palette)), 1);
    shown.ExpectPicture(picture, screen, palette);
    // A colour changed: the whole image again.
    palette[3] = {0, 63, 0};
    ExpectPicture(ReadSixel(picture.Render(screen.data(), palette)), picture, screen, palette);
    EXPECT_EQ(picture.Render(screen.data(), palette), "");
}

// After a refresh of changed rows only, the screen is the whole picture: for random changes of
// rows, runs of rows and single pixels, both aspects and cells of several heights (the images
// start at cell rows, which need not be whole bands), each refresh drawn over the last.
TEST(SixelPicture, ChangedRowsOnlyLeaveTheScreenTheWholePicture) {
    struct Case {
        PixelShape Shape;
        TerminalSize Size;
    };
    const Case cases[] = {
        {PixelShape::Vga, {160, 60, 1280, 960}},   // cells of 8x16
        {PixelShape::Vga, {160, 60, 1120, 840}},   // 7x14, xterm's Monospace 8
        {PixelShape::Square, {100, 40, 900, 680}}, // 9x17
        {PixelShape::Vga, {80, 24, 0, 0}},         // 8x16 taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size.Columns << "x" << c.Size.Rows << " cells of "
                                        << c.Size.Width << "x" << c.Size.Height);
        std::mt19937 random(23);
        const DacPalette palette = RandomPalette(random);
        std::vector<uint8_t> screen(size_t{Width} * Height);
        for (uint8_t& pixel : screen) {
            pixel = static_cast<uint8_t>(random() % 8);
        }
        SixelPicture picture(c.Shape);
        picture.Fit(c.Size);
        const TerminalSize pixels =
            c.Size.Width > 0 ? c.Size : TerminalSize{c.Size.Columns, c.Size.Rows, 640, 384};
        SixelScreen shown(pixels);
        EXPECT_EQ(shown.Draw(picture.Render(screen.data(), palette)), 1);
        shown.ExpectPicture(picture, screen, palette);
        int partial = 0;
        for (int step = 0; step < 40; ++step) {
            const int kind = static_cast<int>(random() % 3);
            if (kind == 0) {
                screen[random() % screen.size()] = static_cast<uint8_t>(random());
            } else {
                const size_t row = random() % Height;
                const size_t rows = kind == 1 ? 1 : 1 + random() % 40;
                for (size_t y = row; y < std::min<size_t>(Height, row + rows); ++y) {
                    for (size_t x = random() % 50; x < Width; x += 1 + random() % 7) {
                        screen[y * Width + x] = static_cast<uint8_t>(random());
                    }
                }
            }
            int rows = 0;
            shown.Draw(picture.Render(screen.data(), palette), &rows);
            partial += rows < picture.ImageHeight() ? 1 : 0;
            shown.ExpectPicture(picture, screen, palette);
            if (HasFatalFailure()) {
                return;
            }
        }
        EXPECT_GT(partial, 20) << "most refreshes send only part of the image";
    }
}

// The changed rows go as one image from the cell row of the first to the last, however far
// apart they are, so a terminal that draws an image once it has it whole never shows a refresh
// half drawn; rows changed near together go as a few cell rows.
TEST(SixelPicture, ChangedRowsGoAsOneImageFromTheFirstToTheLast) {
    std::mt19937 random(29);
    const DacPalette palette = RandomPalette(random);
    std::vector<uint8_t> screen(size_t{Width} * Height, 1);
    SixelPicture picture;
    const TerminalSize size{160, 60, 1280, 960};
    picture.Fit(size);
    SixelScreen shown(size);
    shown.Draw(picture.Render(screen.data(), palette));
    // The caption's rows and the frame rate's, at the top and the foot.
    screen[2 * Width + 10] = 70;
    screen[190 * Width + 300] = 60;
    std::string_view refresh = picture.Render(screen.data(), palette);
    size_t at = 0;
    const SixelImage image = ReadSixelAt(refresh, at);
    EXPECT_EQ(at, refresh.size()) << "one image";
    EXPECT_EQ(image.CursorRow, picture.Placement().Top) << "from the first changed row's cell row";
    const int lastRow = (2 * 190 + 1) * picture.ImageHeight() / (2 * Height);
    EXPECT_GE(image.Height, lastRow) << "to the last changed row";
    EXPECT_LE(image.Height, lastRow + 16);
    shown.Draw(refresh);
    shown.ExpectPicture(picture, screen, palette);
    screen[50 * Width + 10] = 9;
    screen[51 * Width + 10] = 9;
    int rows = 0;
    EXPECT_EQ(shown.Draw(picture.Render(screen.data(), palette), &rows), 1);
    EXPECT_LE(rows, 2 * 16) << "a few cell rows";
    shown.ExpectPicture(picture, screen, palette);
}

TEST(SixelPicture, EachDacValueTakesItsNearestPercentage) {
    for (int v = 0; v < 64; ++v) {
        const int p = platform::SixelPercentage(static_cast<uint8_t>(v));
        for (int other = 0; other <= 100; ++other) {
            EXPECT_LE(std::abs(p * 63 - v * 100), std::abs(other * 63 - v * 100)) << v;
        }
    }
    EXPECT_EQ(platform::SixelPercentage(63), 100);
    EXPECT_EQ(platform::SixelPercentage(0), 0);
}

} // namespace
