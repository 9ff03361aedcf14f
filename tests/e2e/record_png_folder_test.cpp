// kalidrome-record's outputs beside its PNGs: inside the PNG folder they are written there, the
// folder made first; naming the folder itself, or one above it, is refused before anything runs.
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using RecordPngFolderTest = support::RecorderScratch;

// Before, the other outputs were opened before the PNG folder was made, so a video inside it
// ended with 74 before any frame ran.
TEST_F(RecordPngFolderTest, OutputsInsideThePngFolderAreWrittenThere) {
    const support::ProcessResult run =
        Record({"--frames", "3", "--png", "out/frames", "--video", "out/frames/run.mkv",
                "--digests", "out/frames/digests.txt", "--gif", "out/run.gif"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(support::FilesIn(scratch_.PathOf("out")),
              (std::vector<std::string>{"frames", "run.gif"}));
    EXPECT_EQ(support::FilesIn(scratch_.PathOf("out/frames")),
              (std::vector<std::string>{"digests.txt", support::FrameName(0), support::FrameName(1),
                                        support::FrameName(2), "run.mkv"}));
    support::VideoStream stream;
    std::string error;
    ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf("out/frames/run.mkv"), stream, &error))
        << error;
    EXPECT_EQ(stream.DecodedFrames, 3);
    const std::string digests = support::ReadFile(scratch_.PathOf("out/frames/digests.txt"));
    EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), 3) << digests;
}

// A file named as the PNG folder, or as a folder above it, could never be published once the
// folder is made: before, --digests q with --png q ran every frame and then failed with 74.
TEST_F(RecordPngFolderTest, AnOutputNamingThePngFolderOrOneAboveItIsRefusedUpFront) {
    scratch_.MakeDirectory("made");
    ASSERT_EQ(symlink("made", scratch_.PathOf("link").c_str()), 0);
    struct Case {
        std::vector<std::string> Arguments;
        std::string Said;
    };
    const std::vector<Case> cases = {
        {{"--png", "q", "--digests", "q"}, "--digests names q, the folder --png writes"},
        {{"--png", "q/", "--digests", "./q"}, "--digests names ./q, the folder --png writes"},
        {{"--png", "q//r/", "--gif", "q"}, "--gif names q, a folder that holds the one --png"},
        {{"--png", "q.mkv", "--video", "q.mkv"}, "--video names q.mkv, the folder --png writes"},
        {{"--png", "made", "--digests", "made"}, "--digests names made, the folder --png"},
        {{"--png", "link", "--digests", "made"}, "--digests names made, the folder --png"},
        {{"--png", "made/r", "--gif", "link"}, "--gif names link, a folder that holds"},
        {{"--png", "q", "--digests", "."}, "--digests names ., a folder that holds"},
    };
    const std::vector<std::string> before = support::FilesIn(scratch_.Path());
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--frames", "3"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        SCOPED_TRACE(c.Said);
        const support::ProcessResult run = Record(arguments);
        EXPECT_EQ(run.ExitStatus, 2) << run.Stderr;
        EXPECT_NE(run.Stderr.find(c.Said), std::string::npos) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(support::FilesIn(scratch_.Path()), before) << "nothing is made";
        EXPECT_EQ(support::FilesIn(scratch_.PathOf("made")), std::vector<std::string>{});
    }
}

} // namespace
