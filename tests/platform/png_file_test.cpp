// WriteIndexedPng: exact indices and palette, the VGA pixel aspect, and no half file on failure.
#include "platform/png_file.h"

#include "tests/support/png_aspect.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes pictures with WriteIndexedPng and judges the result by reading the file back and by
// listing its directory. A Picture holds Width * Height palette indices and a palette of six-bit
// components, and RandomPicture fills one from a seed. Each test works in its own ScratchDir, so a
// listing from FilesIn shows any stray file a write left behind. The failure tests expect false,
// an error text and a directory that is just as it was before.
struct Picture {
    int Width;
    int Height;
    std::vector<uint8_t> Pixels;
    platform::DacPalette Palette;
};

// Random indices and a random six-bit palette: nothing about the picture is regular enough for a
// writer that mixed up rows, columns or components to get it right by chance.
Picture RandomPicture(int width, int height, uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, and the plain mask and remainder
    // below keep it so; a library distribution could give different pictures on different
    // platforms.
    std::mt19937 random(seed);
    Picture picture{width, height, {}, {}};
    picture.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint8_t& p : picture.Pixels) {
        p = static_cast<uint8_t>(random() & 0xFF);
    }
    for (platform::DacEntry& e : picture.Palette) {
        e = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
             static_cast<uint8_t>(random() % 64)};
    }
    return picture;
}

bool Write(const Picture& picture, const std::string& path, platform::PixelAspect aspect,
           std::string* error = nullptr) {
    // The writer gets a bare pointer, so Pixels must hold Width * Height bytes. A null error is
    // for callers that need only the result.
    return platform::WriteIndexedPng(path, picture.Pixels.data(), picture.Width, picture.Height,
                                     picture.Palette, aspect, error);
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    // The iteration order is unspecified, so the callers compare against a single name; a test
    // expecting several would have to sort them first.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(PngFileTest, ReadsBackTheIndicesThePaletteAndTheAspect) {
    struct Case {
        int Width;
        int Height;
        platform::PixelAspect Aspect;
        bool ExpectPhys;
    };
    // Vga must record the pixel aspect in the file and Square must leave it out. The 7x3 and 1x1
    // pictures cover an odd width and the smallest size.
    const Case cases[] = {
        {320, 200, platform::PixelAspect::Vga, true},
        {320, 200, platform::PixelAspect::Square, false},
        {7, 3, platform::PixelAspect::Vga, true},
        {1, 1, platform::PixelAspect::Square, false},
    };
    support::ScratchDir scratch;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) +
                     (c.ExpectPhys ? " vga" : " square"));
        const Picture picture = RandomPicture(c.Width, c.Height, seed++);
        // Every case uses the same name, so from the second case on the write also replaces an
        // earlier PNG.
        const std::string path = scratch.PathOf("picture.png");
        std::string error;
        ASSERT_TRUE(Write(picture, path, c.Aspect, &error)) << error;

        support::IndexedPng png;
        ASSERT_TRUE(support::ReadIndexedPng(path, png, &error)) << error;
        EXPECT_EQ(png.Width, c.Width);
        EXPECT_EQ(png.Height, c.Height);
        EXPECT_EQ(png.Indices, picture.Pixels);
        // The loop below indexes 256 entries, so a shorter palette has to end the test here.
        ASSERT_EQ(png.Palette.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const platform::DacEntry& dac = picture.Palette[i];
            // Six bits become eight by repeating the top two below: 42 gives 168 | 2 = 170.
            const std::array<uint8_t, 3> widened = {
                static_cast<uint8_t>((dac.Red << 2) | (dac.Red >> 4)),
                static_cast<uint8_t>((dac.Green << 2) | (dac.Green >> 4)),
                static_cast<uint8_t>((dac.Blue << 2) | (dac.Blue >> 4))};
            EXPECT_EQ(png.Palette[i], widened) << "entry " << i;
        }

        support::PngPixelAspect aspect;
        ASSERT_TRUE(support::ReadPngPixelAspect(path, aspect));
        EXPECT_EQ(aspect.Present, c.ExpectPhys);
        if (c.ExpectPhys) {
            // Six pixels a unit across and five down: a pixel 1.2 times as tall as wide, so
            // 320x200 comes out 4:3.
            EXPECT_EQ(aspect.PerUnitX, 6u);
            // With 6 and 5 pixels to the unit, 320x200 measures 53.3 by 40 units, which is 4:3.
            EXPECT_EQ(aspect.PerUnitY, 5u);
            EXPECT_FALSE(aspect.InMetres);
        }
        EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"picture.png"});
    }
}

TEST(PngFileTest, ExtremePaletteValuesWidenToTheFullRange) {
    Picture picture{2, 1, {0, 1}, {}};
    picture.Palette[0] = {0, 0, 0};
    picture.Palette[1] = {63, 32, 1};
    support::ScratchDir scratch;
    const std::string path = scratch.PathOf("ends.png");
    ASSERT_TRUE(Write(picture, path, platform::PixelAspect::Square));
    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(path, png));
    EXPECT_EQ(png.Palette[0], (std::array<uint8_t, 3>{0, 0, 0}));
    // 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130, and 1 gives 4 | 0 = 4.
    EXPECT_EQ(png.Palette[1], (std::array<uint8_t, 3>{255, 130, 4}));
}

TEST(PngFileTest, ANameThatCannotBeCreatedFailsAndLeavesNothing) {
    support::ScratchDir scratch;
    scratch.WriteFile("plain-file", "not a directory");
    const Picture picture = RandomPicture(320, 200, 7);
    struct Case {
        std::string Path;
    };
    // One parent directory does not exist, and the other is a regular file.
    const Case cases[] = {
        {scratch.PathOf("missing/frame.png")},
        {scratch.PathOf("plain-file/frame.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        // A fresh string for each case, so a text found in it came from this call.
        std::string error;
        EXPECT_FALSE(Write(picture, c.Path, platform::PixelAspect::Vga, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"plain-file"});
}

// A write that fails half way (here the file-size limit, as a full disk would) reports it, leaves
// no temporary file, and leaves a file already under the name as it was. Run in a child process
// so the limit binds nothing else.
TEST(PngFileTest, AWriteThatFailsHalfWayLeavesTheOldFileAndNoHalfFile) {
    support::ScratchDir scratch;
    const std::string path = scratch.WriteFile("frame.png", "the earlier file");
    const Picture picture = RandomPicture(320, 200, 11);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail
        // with EFBIG, whose message is the "File too large" compared below.
        std::signal(SIGXFSZ, SIG_IGN);
        // The picture has 64,000 random indices, which hardly compress, so 4096 bytes run out part
        // of the way through the file.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool written = Write(picture, path, platform::PixelAspect::Vga, &error);
        // The exit status carries the verdict, since a failed expectation in the child would not
        // reach the parent. _exit also runs no destructors, leaving the scratch directory to the
        // parent.
        _exit(!written && error == "File too large" ? 0 : 1);
    }
    int status = 0;
    // The child must have finished before the file and the directory are examined.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with the size limit's error";
    EXPECT_EQ(support::ReadFile(path), "the earlier file");
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"frame.png"});
}

TEST(PngFileTest, ReplacesAnEarlierFileWhole) {
    support::ScratchDir scratch;
    const std::string path = scratch.WriteFile("frame.png", "the earlier file");
    const Picture picture = RandomPicture(320, 200, 13);
    // An existing file under the name is no error; reading the new one back shows that none of the
    // old text remains in the way.
    ASSERT_TRUE(Write(picture, path, platform::PixelAspect::Vga));
    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(path, png));
    EXPECT_EQ(png.Indices, picture.Pixels);
}

} // namespace
