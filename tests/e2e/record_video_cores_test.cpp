// The same bytes whatever the cores: H.264's fixed frame threads and VP9's segments, encoded side
// by side, give one file whether the recorder may use one core or all of them.
#include "tests/support/background_process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/video_probe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using RecordVideoCoresTest = support::RecorderScratch;

// The presentation times, in milliseconds, of the file's key frames.
std::vector<std::string> KeyFrameTimes(const std::string& path) {
    support::ProcessOptions options;
    options.Argv = {support::FindOnPath("ffprobe"),
                    "-v",
                    "error",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "frame=key_frame,pts_time",
                    "-of",
                    "csv=p=0",
                    path};
    const support::ProcessResult run = support::RunProcess(options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    std::vector<std::string> times;
    std::istringstream lines(run.Stdout);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("1,")) {
            times.push_back(line.substr(2));
        }
    }
    return times;
}

// At 10 frames a second a key frame comes every 20 frames, so 90 frames make five segments of a
// WebM, more than one core or one worker could take at once.
TEST_F(RecordVideoCoresTest, OneCoreAndEveryCoreWriteTheSameBytes) {
    const std::string taskset = support::FindOnPath("taskset");
    ASSERT_FALSE(taskset.empty()) << "taskset (util-linux) is missing";
    for (const std::string file : {"run.webm", "run.mp4"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> arguments = {"--frames", "90",           "--fps",
                                                    "10",       "--video-size", "640x480"};
        std::vector<std::string> many = arguments;
        many.insert(many.end(), {"--video", "many-" + file});
        ASSERT_EQ(Record(many).ExitStatus, 0);
        support::ProcessOptions one = RecorderOptions(arguments);
        one.Argv.insert(one.Argv.begin(), {taskset, "-c", "0"});
        one.Argv.insert(one.Argv.end(), {"--video", "one-" + file});
        const support::ProcessResult run = support::RunProcess(one);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::string bytes = support::ReadFile(scratch_.PathOf("many-" + file));
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_TRUE(bytes == support::ReadFile(scratch_.PathOf("one-" + file)))
            << "the two files differ";

        support::VideoStream stream;
        std::string error;
        ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf("one-" + file), stream, &error)) << error;
        EXPECT_EQ(stream.DecodedFrames, 90);
        EXPECT_EQ(stream.FrameRate, "10/1");
        EXPECT_EQ(stream.AverageRate, "10/1");
    }
    // The WebM's segments each open with a key frame, every two seconds.
    EXPECT_EQ(
        KeyFrameTimes(scratch_.PathOf("one-run.webm")),
        (std::vector<std::string>{"0.000000", "2.000000", "4.000000", "6.000000", "8.000000"}));
}

} // namespace
