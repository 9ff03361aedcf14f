// WriteIndexedPng: exact indices and palette, the VGA pixel aspect, and no half file on failure;
// WriteRgbPng: exact colours, and likewise no half file.
#include "platform/formats/png_file.h"

#include "tests/support/png_phys_chunk.h"
#include "tests/support/png_reader.h"
#include "tests/support/random_palette.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Pixels holds Width * Height palette indices, row after row without padding; Palette holds the
// six-bit colours they refer to.
struct Picture {
    int Width;
    int Height;
    std::vector<uint8_t> Pixels;
    platform::DacPalette Palette;
};

// Random indices and a random six-bit palette: nothing about the picture is regular enough for a
// writer that mixed up rows, columns or components to get it right by chance.
Picture RandomPicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    // The palette is drawn from the same generator after the pixels, so it depends on the size as
    // well as the seed.
    Picture picture{width, height, {}, {}};
    picture.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint8_t& p : picture.Pixels) {
        p = static_cast<uint8_t>(random() & 0xFF);
    }
    picture.Palette = support::RandomPalette(random);
    return picture;
}

bool Write(const Picture& picture, const std::string& path, platform::PixelAspect aspect,
           std::string* error = nullptr) {
    return platform::WriteIndexedPng(path, picture.Pixels.data(), picture.Width, picture.Height,
                                     picture.Palette, aspect, error);
}

TEST(PngFileTest, ReadsBackTheIndicesThePaletteAndTheAspect) {
    struct Case {
        int Width;
        int Height;
        platform::PixelAspect Aspect;
        bool ExpectPhys;
        int Block; // 1, or 5 across and 6 down
    };
    // Besides the full screen, 7x3 has odd sides that differ, so swapped dimensions or rows padded
    // to an even length would show, and 1x1 is the smallest picture.
    const Case cases[] = {
        {320, 200, platform::PixelAspect::Vga, true, 1},
        {320, 200, platform::PixelAspect::Square, false, 1},
        {7, 3, platform::PixelAspect::Vga, true, 1},
        {1, 1, platform::PixelAspect::Square, false, 1},
        {320, 200, platform::PixelAspect::Blocks, false, 5},
        {7, 3, platform::PixelAspect::Blocks, false, 5},
    };
    support::ScratchDir scratch;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) +
                     (c.ExpectPhys ? " vga" : " square") + " block " + std::to_string(c.Block));
        // Every case writes to the same name, replacing the file before it. A new seed each time
        // means that a file left over from the previous case cannot pass for this one.
        const Picture picture = RandomPicture(c.Width, c.Height, seed++);
        const std::string path = scratch.PathOf("picture.png");
        std::string error;
        ASSERT_TRUE(Write(picture, path, c.Aspect, &error)) << error;

        support::IndexedPng png;
        ASSERT_TRUE(support::ReadIndexedPng(path, png, &error)) << error;
        const int across = c.Block;
        const int down = c.Block == 1 ? 1 : 6;
        EXPECT_EQ(png.Width, c.Width * across);
        EXPECT_EQ(png.Height, c.Height * down);
        std::vector<uint8_t> blocks;
        for (int y = 0; y < c.Height * down; ++y) {
            for (int x = 0; x < c.Width * across; ++x) {
                // The expected picture repeats each pixel across and down. For 7x3 in blocks, file
                // pixel (34, 17) comes from column 34 / 5 = 6 and row 17 / 6 = 2, index 2 * 7 + 6
                // = 20, the last of the 21 pixels.
                blocks.push_back(
                    picture.Pixels[static_cast<size_t>((y / down) * c.Width + x / across)]);
            }
        }
        EXPECT_EQ(png.Indices, blocks);
        // The file holds the full palette even when the picture uses few entries, as the 1x1 case
        // does.
        ASSERT_EQ(png.Palette.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const platform::DacEntry& dac = picture.Palette[i];
            // The widening is written out here, independent of the platform's code: the top two
            // bits are repeated at the bottom, so that 63 becomes 252 + 3 = 255 and not 252.
            const std::array<uint8_t, 3> widened = {
                static_cast<uint8_t>((dac.Red << 2) | (dac.Red >> 4)),
                static_cast<uint8_t>((dac.Green << 2) | (dac.Green >> 4)),
                static_cast<uint8_t>((dac.Blue << 2) | (dac.Blue >> 4))};
            EXPECT_EQ(png.Palette[i], widened) << "entry " << i;
        }

        support::PngPixelAspect aspect;
        ASSERT_TRUE(support::ReadPngPixelAspect(path, aspect));
        // Only the Vga layout carries the pHYs chunk. Blocks have the shape in their repeated
        // pixels, and marking them too would stretch the picture twice.
        EXPECT_EQ(aspect.Present, c.ExpectPhys);
        if (c.ExpectPhys) {
            // Six pixels a unit across and five down: a pixel 1.2 times as tall as wide, so
            // 320x200 comes out 4:3.
            EXPECT_EQ(aspect.PerUnitX, 6u);
            EXPECT_EQ(aspect.PerUnitY, 5u);
            // The unit must stay unspecified: 6 and 5 are a ratio, and read as pixels per metre
            // they would claim an absurd print size.
            EXPECT_FALSE(aspect.InMetres);
        }
        EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{"picture.png"});
    }
}

TEST(PngFileTest, ExtremePaletteValuesWidenToTheFullRange) {
    Picture picture{2, 1, {0, 1}, {}};
    picture.Palette[0] = {0, 0, 0};
    // 63 gives 255, 32 gives 128 + 2 = 130, and 1 gives 4, as its top two bits are zero.
    picture.Palette[1] = {63, 32, 1};
    support::ScratchDir scratch;
    const std::string path = scratch.PathOf("ends.png");
    ASSERT_TRUE(Write(picture, path, platform::PixelAspect::Square));
    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(path, png));
    EXPECT_EQ(png.Palette[0], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(png.Palette[1], (std::array<uint8_t, 3>{255, 130, 4}));
}

// A name that is not a regular file, here a pipe, is written directly: there is nothing to
// rename over it, and it must stay a pipe.
TEST(PngFileTest, APipeIsWrittenDirectly) {
    support::ScratchDir scratch;
    const std::string pipe = scratch.PathOf("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string copy = scratch.PathOf("copy.png");
    // Opening a pipe for writing waits until someone opens it for reading, so the reader has to be
    // a process of its own, started before the write.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // A writer that never opens the pipe must not hang the test run.
        alarm(60);
        // This waits in turn for the writer. If none comes, the alarm kills the child, and the
        // WIFEXITED check in the parent fails instead of waiting for ever.
        std::FILE* in = std::fopen(pipe.c_str(), "rb");
        std::FILE* out = std::fopen(copy.c_str(), "wb");
        if (in == nullptr || out == nullptr) {
            // The child leaves by _exit, which skips the exit handlers and the buffered output it
            // inherited from the test program; exit could print that output twice.
            _exit(1);
        }
        char buffer[4096];
        size_t got = 0;
        // fread gives 0 once the writer has closed its end, which ends the copy.
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            std::fwrite(buffer, 1, got, out);
        }
        // Since _exit flushes nothing, fclose has to write out the last of the copy, and its
        // result decides the child's status.
        _exit(std::fclose(out) == 0 ? 0 : 1);
    }
    const Picture picture = RandomPicture(320, 200, 23);
    std::string error;
    // An expectation, not an assertion: after a failed write the test still goes on to wait for
    // the child.
    EXPECT_TRUE(Write(picture, pipe, platform::PixelAspect::Vga, &error)) << error;
    int status = 0;
    // The copy is complete only when the child has ended, so nothing may read it earlier.
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat pipeStatus {};
    ASSERT_EQ(stat(pipe.c_str(), &pipeStatus), 0);
    // Had the picture been renamed over the name, a regular file would stand here now.
    EXPECT_TRUE(S_ISFIFO(pipeStatus.st_mode));
    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(copy, png, &error)) << error;
    EXPECT_EQ(png.Indices, picture.Pixels);
    EXPECT_EQ(support::FilesIn(scratch.Path()), (std::vector<std::string>{"copy.png", "pipe"}));
}

TEST(PngFileTest, AnRgbPictureReadsBackColourForColour) {
    std::mt19937 random(41);
    // A row of 37 pixels takes 111 bytes, not a multiple of four, so rows padded to four bytes
    // would shift the colours.
    for (const auto& [width, height] : {std::pair{48, 48}, std::pair{1, 1}, std::pair{37, 5}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        for (uint8_t& p : pixels) {
            p = static_cast<uint8_t>(random() & 0xFF);
        }
        support::ScratchDir scratch;
        const std::string path = scratch.PathOf("icon.png");
        std::string error;
        ASSERT_TRUE(platform::WriteRgbPng(path, pixels.data(), width, height, &error)) << error;
        support::RgbPng png;
        ASSERT_TRUE(support::ReadRgbPng(path, png, &error)) << error;
        EXPECT_EQ(png.Width, width);
        EXPECT_EQ(png.Height, height);
        EXPECT_EQ(png.Pixels, pixels);
        EXPECT_EQ(support::FilesIn(scratch.Path()), (std::vector<std::string>{"icon.png"}));
    }
}

TEST(PngFileTest, AnRgbPictureThatCannotBeWrittenLeavesNothing) {
    support::ScratchDir scratch;
    const std::vector<uint8_t> pixels(4 * 4 * 3, 200);
    std::string error;
    EXPECT_FALSE(
        platform::WriteRgbPng(scratch.PathOf("missing/icon.png"), pixels.data(), 4, 4, &error));
    // Only part of the message is looked for, so the error may carry more than the system's text.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_TRUE(support::FilesIn(scratch.Path()).empty());
    // A device that takes no byte fails the encoding itself, with the system's reason.
    EXPECT_FALSE(platform::WriteRgbPng("/dev/full", pixels.data(), 4, 4, &error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

} // namespace

namespace {

// The bytes in memory are the file's: random screens with random palettes, both aspects, written
// by WriteIndexedPng and by EncodeIndexedPng then WritePngBytes.
TEST(PngFileTest, BytesMadeInMemoryAreTheFilesBytes) {
    support::ScratchDir scratch;
    for (const platform::PixelAspect aspect :
         {platform::PixelAspect::Vga, platform::PixelAspect::Blocks}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(seed) +
                         (aspect == platform::PixelAspect::Vga ? " vga" : " blocks"));
            // The fill below covers the first 20,000 of 64,000 pixels, which is 62 rows and half
            // of the next; the rest stays random.
            Picture picture = RandomPicture(320, 200, seed);
            // Some runs of one index, as the demo's screens have, besides the noise.
            std::fill(picture.Pixels.begin(), picture.Pixels.begin() + 20000,
                      static_cast<uint8_t>(seed));
            ASSERT_TRUE(Write(picture, scratch.PathOf("direct.png"), aspect));
            std::vector<uint8_t> bytes;
            std::string error;
            ASSERT_TRUE(platform::EncodeIndexedPng(picture.Pixels.data(), 320, 200, picture.Palette,
                                                   aspect, bytes, &error))
                << error;
            const std::string direct = support::ReadFile(scratch.PathOf("direct.png"));
            // Without this, two empty results would count as equal.
            ASSERT_FALSE(direct.empty());
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files byte by
            // byte.
            EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == direct);
            ASSERT_TRUE(platform::WritePngBytes(scratch.PathOf("later.png"), bytes, &error))
                << error;
            EXPECT_TRUE(support::ReadFile(scratch.PathOf("later.png")) == direct);
        }
    }
}

// A file whose bytes cannot be written leaves nothing under its name and says why.
TEST(PngFileTest, PngBytesThatCannotBeWrittenLeaveNothing) {
    support::ScratchDir scratch;
    const Picture picture = RandomPicture(320, 200, 9);
    std::vector<uint8_t> bytes;
    // Encoding touches no file and has to succeed, so the failures below can only come from the
    // writing.
    ASSERT_TRUE(platform::EncodeIndexedPng(picture.Pixels.data(), 320, 200, picture.Palette,
                                           platform::PixelAspect::Vga, bytes));
    std::string error;
    // /dev/full accepts being opened and refuses the bytes, as a full disk would.
    EXPECT_FALSE(platform::WritePngBytes("/dev/full", bytes, &error));
    EXPECT_EQ(error, "No space left on device");
    // A directory can neither be opened for writing nor be replaced by renaming a file over it, so
    // the name is taken for good.
    scratch.MakeDirectory("taken.png");
    // Emptied first, or the message from /dev/full would satisfy the check that this second
    // failure also gives a reason.
    error.clear();
    EXPECT_FALSE(platform::WritePngBytes(scratch.PathOf("taken.png"), bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(scratch.PathOf("taken.png")));
    // The directory is the only entry left, so no temporary file remains from the failed attempt.
    EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{"taken.png"});
}

} // namespace
