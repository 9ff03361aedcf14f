// SaveScreenshot: the first free kalidrome-NNNN.png, never a file replaced, nothing left on
// failure.
#include "platform/frontends/window/screenshot_file.h"

#include "tests/support/png_reader.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Saves a made-up picture into scratch folders, then reads back both the PNG and the folder's
// listing. The save takes its number counter by reference, so the tests compare it before and
// after: a success must leave it one past the number used, a failure must leave it alone. Names
// already held by files, folders or dangling links must survive.
struct Picture {
    std::array<uint8_t, platform::ScreenWidth * platform::ScreenHeight> Pixels{};
    platform::DacPalette Palette{};
};

Picture SomePicture() {
    Picture picture;
    for (size_t i = 0; i < picture.Pixels.size(); ++i) {
        // The pattern repeats every 251 pixels, not every 320, so neighbouring rows differ: row 0
        // starts with 0 and row 1 with 320 * 7 % 251 = 232.
        picture.Pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    }
    for (size_t i = 0; i < picture.Palette.size(); ++i) {
        // Each component stays within 0 to 63, the range of a VGA DAC. The first two together tell
        // all 256 entries apart; entry 100 is {36, 25, 27}.
        picture.Palette[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4 % 64),
                              static_cast<uint8_t>((255 - i) % 64)};
    }
    return picture;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted before anyone compares them.
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever holds a name already (a file, a folder, a link to nowhere) keeps it, and the picture
// takes the first name nothing holds.
TEST(ScreenshotFileTest, TakesTheFirstFreeNameAndReplacesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> files; // kalidrome-NNNN.png files there before
        std::vector<std::string> folders;
        std::vector<std::string> links; // symbolic links to a name that does not exist
        // The counter on entry. The search starts here, so 42 in an empty folder gives 0042, not
        // 0001.
        int next;
        const char* expected;
    };
    const Case cases[] = {
        {"an empty folder", {}, {}, {}, 1, "kalidrome-0001.png"},
        {"the first name taken", {"kalidrome-0001.png"}, {}, {}, 1, "kalidrome-0002.png"},
        {"a gap", {"kalidrome-0001.png", "kalidrome-0003.png"}, {}, {}, 1, "kalidrome-0002.png"},
        {"a folder of the name", {}, {"kalidrome-0001.png"}, {}, 1, "kalidrome-0002.png"},
        {"a dangling link of the name", {}, {}, {"kalidrome-0001.png"}, 1, "kalidrome-0002.png"},
        {"numbers already used in the run", {}, {}, {}, 42, "kalidrome-0042.png"},
        {"past four digits", {}, {}, {}, 12345, "kalidrome-12345.png"},
    };
    const Picture picture = SomePicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so that each case starts with only its own entries; the count at
        // the end relies on it.
        support::ScratchDir scratch;
        for (const std::string& file : c.files) {
            scratch.WriteFile(file, "an earlier file");
        }
        for (const std::string& folder : c.folders) {
            scratch.MakeDirectory(folder);
        }
        for (const std::string& link : c.links) {
            // The target is never created. A check that follows links would call this name free,
            // and a write through it would create "nowhere", which is looked for below.
            std::filesystem::create_symlink(scratch.PathOf("nowhere"), scratch.PathOf(link));
        }
        // A copy, because the table is const and the save moves the counter.
        int next = c.next;
        const platform::Screenshot shot =
            platform::SaveScreenshot(scratch.Path(), next, picture.Pixels.data(), picture.Palette,
                                     platform::PixelAspect::Vga);
        ASSERT_TRUE(shot.Saved) << shot.Error;
        EXPECT_EQ(shot.Name, scratch.PathOf(c.expected));
        // Ten characters are "kalidrome-", and stoi stops at the dot: "0002.png" reads as 2, so
        // the counter must now be 3.
        EXPECT_EQ(next, std::stoi(std::string(c.expected).substr(10)) + 1);
        support::IndexedPng png;
        ASSERT_TRUE(support::ReadIndexedPng(scratch.PathOf(c.expected), png));
        // With both ends given for each range, a different number of pixels also counts as
        // unequal.
        EXPECT_TRUE(std::equal(picture.Pixels.begin(), picture.Pixels.end(), png.Indices.begin(),
                               png.Indices.end()));
        for (const std::string& file : c.files) {
            EXPECT_EQ(support::ReadFile(scratch.PathOf(file)), "an earlier file");
        }
        EXPECT_FALSE(std::filesystem::exists(scratch.PathOf("nowhere")));
        // The picture under its name and what was there before: nothing else.
        EXPECT_EQ(NamesIn(scratch.Path()).size(),
                  c.files.size() + c.folders.size() + c.links.size() + 1);
    }
}

TEST(ScreenshotFileTest, TheCurrentFolderIsNamedPlainly) {
    support::ScratchDir scratch;
    support::WorkingDirectory inside(scratch.Path());
    int next = 1;
    const Picture picture = SomePicture();
    const platform::Screenshot shot = platform::SaveScreenshot(
        "", next, picture.Pixels.data(), picture.Palette, platform::PixelAspect::Blocks);
    ASSERT_TRUE(shot.Saved) << shot.Error;
    // The name has no folder in front, while reading through the scratch path shows where the file
    // landed.
    EXPECT_EQ(shot.Name, "kalidrome-0001.png");
    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(scratch.PathOf("kalidrome-0001.png"), png));
    // 1600x1200 is the 320x200 screen with each pixel 5 wide and 6 high.
    EXPECT_EQ(png.Width, 1600);
    EXPECT_EQ(png.Height, 1200);
}

// A save that cannot be made says why, leaves nothing behind and uses up no number.
TEST(ScreenshotFileTest, AFailedSaveLeavesNothingAndKeepsTheNumber) {
    support::ScratchDir scratch;
    const Picture picture = SomePicture();
    int next = 3;
    const platform::Screenshot missing =
        platform::SaveScreenshot(scratch.PathOf("gone"), next, picture.Pixels.data(),
                                 picture.Palette, platform::PixelAspect::Vga);
    EXPECT_FALSE(missing.Saved);
    EXPECT_EQ(missing.Error, "cannot write a screenshot in " + scratch.PathOf("gone") +
                                 ": No such file or directory");
    EXPECT_EQ(next, 3);

    // The search only goes upwards: with the highest number taken it gives up, although
    // kalidrome-0001.png is free in this folder.
    next = platform::MaxScreenshotNumber;
    scratch.WriteFile("kalidrome-99999999.png", "the last name");
    const platform::Screenshot full = platform::SaveScreenshot(
        scratch.Path(), next, picture.Pixels.data(), picture.Palette, platform::PixelAspect::Vga);
    EXPECT_FALSE(full.Saved);
    EXPECT_EQ(full.Error, "no free screenshot name is left");
    EXPECT_EQ(next, platform::MaxScreenshotNumber);
    // Comparing the whole listing also catches a half-written or temporary file left behind.
    EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"kalidrome-99999999.png"});
}

} // namespace
