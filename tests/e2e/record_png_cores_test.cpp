// The same PNGs whatever the cores: the frames compressed side by side by one worker or by many
// give the same files, each the picture that WriteIndexedPng makes of its frame alone.
#include "platform/formats/png_file.h"
#include "tests/support/background_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/recorder_scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RecordPngCoresTest = support::RecorderScratch;

// For each size the recorder runs twice, once free to use the cores it finds and once held to CPU
// 0. The two folders are compared by name and then by bytes, and each picture is decoded to a
// 320x200 screen and a palette, from which it is encoded again alone.
TEST_F(RecordPngCoresTest, OneCoreAndEveryCoreWriteTheSameFiles) {
    const std::string taskset = support::FindOnPath("taskset");
    ASSERT_FALSE(taskset.empty()) << "taskset (util-linux) is missing";
    for (const std::string size : {"320x200", "1600x1200"}) {
        SCOPED_TRACE(size);
        const std::vector<std::string> arguments = {"--frames", "80",         "--first",
                                                    "3",        "--png-size", size};
        std::vector<std::string> many = arguments;
        // The size is part of the folder's name, so the second pass of the loop never lists files
        // left by the first.
        many.insert(many.end(), {"--png", "many-" + size});
        const support::ProcessResult manyRun = Record(many);
        ASSERT_EQ(manyRun.ExitStatus, 0) << manyRun.Stderr;
        support::ProcessOptions one = RecorderOptions(arguments);
        // taskset must come before the recorder's own path: it sets the affinity and then becomes
        // that program, so the exit status checked below is the recorder's.
        one.Argv.insert(one.Argv.begin(), {taskset, "-c", "0"});
        one.Argv.insert(one.Argv.end(), {"--png", "one-" + size});
        const support::ProcessResult oneRun = support::RunProcess(one);
        ASSERT_EQ(oneRun.ExitStatus, 0) << oneRun.Stderr;

        const std::vector<std::string> names = support::FilesIn(scratch_.PathOf("many-" + size));
        // Frames 3 to 79 are written: 80 - 3 = 77.
        ASSERT_EQ(names.size(), 77u);
        EXPECT_EQ(support::FilesIn(scratch_.PathOf("one-" + size)), names);
        const platform::PixelAspect aspect =
            size == "320x200" ? platform::PixelAspect::Vga : platform::PixelAspect::Blocks;
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(names[i], support::FrameName(static_cast<int>(i) + 3));
            const std::string bytes =
                support::ReadFile(scratch_.PathOf("many-" + size + "/" + names[i]));
            // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
            EXPECT_TRUE(bytes ==
                        support::ReadFile(scratch_.PathOf("one-" + size + "/" + names[i])));
            // Written again from its own pixels, one picture at a time, it is the same file.
            support::IndexedPng png;
            std::string error;
            ASSERT_TRUE(support::ReadIndexedPng(scratch_.PathOf("many-" + size + "/" + names[i]),
                                                png, &error))
                << error;
            // Stops a width that would make block zero or uneven. 320x200 gives blocks of 1 by 1,
            // 1600x1200 gives 5 by 6, and the top left pixel of each block is read back as the
            // screen's pixel.
            ASSERT_TRUE(png.Width == 320 || png.Width == 1600);
            ASSERT_EQ(png.Palette.size(), 256u);
            std::vector<uint8_t> screen(320 * 200);
            const int block = png.Width / 320;
            const int tall = png.Height / 200;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 320; ++x) {
                    screen[static_cast<size_t>(y * 320 + x)] = png.At(x * block, y * tall);
                }
            }
            platform::DacPalette palette{};
            for (size_t c = 0; c < palette.size(); ++c) {
                // The DAC holds six bits a channel, the PNG eight: 255 becomes 63. The low two
                // bits dropped here must come back the same when the palette is written again, or
                // the bytes below differ.
                palette[c] = {static_cast<uint8_t>(png.Palette[c][0] >> 2),
                              static_cast<uint8_t>(png.Palette[c][1] >> 2),
                              static_cast<uint8_t>(png.Palette[c][2] >> 2)};
            }
            const std::string alone = scratch_.PathOf("alone.png");
            ASSERT_TRUE(
                platform::WriteIndexedPng(alone, screen.data(), 320, 200, palette, aspect, &error))
                << error;
            // Only one pixel of each block was sampled, so this also checks the rest of the block.
            EXPECT_TRUE(bytes == support::ReadFile(alone));
        }
    }
}

} // namespace
