// kalidrome-record writing to named pipes: one without a reader is waited for, and every stop
// signal still ends the run; one with a reader gets exactly the bytes a file would.
#include "tests/support/background_process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using RecordPipeTest = support::RecorderScratch;

// What a waiting run is given: its arguments and the named pipe among its outputs.
struct PipeCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Pipe;
};

const std::vector<PipeCase> PipeCases = {
    {"digests", {"--digests", "pipe.txt"}, "pipe.txt"},
    {"gif", {"--digests", "earlier.txt", "--gif", "pipe.gif"}, "pipe.gif"},
    {"mkv", {"--gif", "earlier.gif", "--video", "pipe.mkv"}, "pipe.mkv"},
    {"mp4", {"--video", "pipe.mp4"}, "pipe.mp4"},
};

void MakePipe(const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// Starts the recorder and waits until it has its handler for the signal and has had 300 ms more
// to reach the wait: a run of a few frames takes a few milliseconds, so one still going then is
// waiting for the pipe's reader.
void AwaitTheWait(support::BackgroundProcess& recorder, int signal) {
    ASSERT_TRUE(support::WaitFor([&] { return recorder.HasEnded() || recorder.Catches(signal); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(recorder.HasEnded()) << "the run did not wait for the pipe's reader";
}

// Without the wait hearing stops, the open of a pipe no one reads blocks for good and only SIGKILL
// ends the recorder.
TEST_F(RecordPipeTest, APipeWithoutAReaderIsWaitedForAndEveryStopEndsTheWait) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const PipeCase& c : PipeCases) {
            SCOPED_TRACE(std::string(c.Name) + ", signal " + std::to_string(signal));
            support::ScratchDir scratch;
            scratch.WriteFile("kalidrome.vrx", support::ReadFile(scratch_.PathOf("kalidrome.vrx")));
            scratch.WriteFile("earlier.txt", "earlier digests\n");
            scratch.WriteFile("earlier.gif", "earlier animation");
            MakePipe(scratch.PathOf(c.Pipe));
            support::ProcessOptions options = RecorderOptions({"--frames", "3"});
            options.Argv.insert(options.Argv.end(), c.Arguments.begin(), c.Arguments.end());
            options.WorkingDirectory = scratch.Path();
            support::BackgroundProcess recorder(options);
            ASSERT_NO_FATAL_FAILURE(AwaitTheWait(recorder, signal));
            ASSERT_EQ(kill(recorder.Pid(), signal), 0);
            const support::ProcessResult run = recorder.WaitForEnd(10);
            ASSERT_FALSE(run.TimedOut) << "the stop was not heard while waiting for a reader";
            EXPECT_EQ(run.ExitStatus, 128 + signal) << run.Stderr;
            EXPECT_EQ(run.Stderr, "");
            std::vector<std::string> left = {"earlier.gif", "earlier.txt", "kalidrome.vrx", c.Pipe};
            std::sort(left.begin(), left.end());
            EXPECT_EQ(support::FilesIn(scratch.Path()), left) << "nothing is published";
            EXPECT_EQ(support::ReadFile(scratch.PathOf("earlier.txt")), "earlier digests\n");
            EXPECT_EQ(support::ReadFile(scratch.PathOf("earlier.gif")), "earlier animation");
        }
    }
}

// A frame whose name among the PNGs is a pipe no one reads: the stop ends the wait, and the run
// ends with the frames before it, whole in every output.
TEST_F(RecordPipeTest, AFrameThatIsAPipeWithoutAReaderEndsWithTheFramesBeforeIt) {
    scratch_.MakeDirectory("frames");
    MakePipe(scratch_.PathOf("frames/" + support::FrameName(2)));
    support::BackgroundProcess recorder(RecorderOptions(
        {"--frames", "5", "--png", "frames", "--digests", "digests.txt", "--gif", "run.gif"}));
    ASSERT_NO_FATAL_FAILURE(AwaitTheWait(recorder, SIGTERM));
    ASSERT_EQ(kill(recorder.Pid(), SIGTERM), 0);
    const support::ProcessResult run = recorder.WaitForEnd(10);
    ASSERT_FALSE(run.TimedOut) << "the stop was not heard while waiting for a reader";
    EXPECT_EQ(run.ExitStatus, 128 + SIGTERM) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(support::FilesIn(scratch_.PathOf("frames")),
              (std::vector<std::string>{support::FrameName(0), support::FrameName(1),
                                        support::FrameName(2)}));
    struct stat status {};
    ASSERT_EQ(stat(scratch_.PathOf("frames/" + support::FrameName(2)).c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is left as it was";
    const std::string digests = support::ReadFile(scratch_.PathOf("digests.txt"));
    EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), 2) << digests;
    EXPECT_TRUE(digests.starts_with("0 ")) << digests;
    EXPECT_NE(support::ReadFile(scratch_.PathOf("run.gif")), "");
}

// The reader comes half a second late, as a player started after the recorder would, and gets the
// very bytes a file of the same run holds (for the video, what a pipe on standard output gets,
// since a video that cannot be read back is written as a stream).
TEST_F(RecordPipeTest, APipeWithAReaderGetsTheBytesAFileGets) {
    struct Case {
        const char* Name;
        std::vector<std::string> ToPipe;
        std::string Pipe;
        std::string Reference;
    };
    const support::ProcessResult reference =
        RecordThroughShell("ln -s /dev/stdout stdout.mkv && \"$0\" --frames 4 --png ref --digests "
                           "ref.txt --gif ref.gif --video stdout.mkv | cat >ref.mkv");
    ASSERT_EQ(reference.ExitStatus, 0) << reference.Stderr;
    scratch_.MakeDirectory("frames");
    const std::vector<Case> cases = {
        {"digests", {"--digests", "pipe.txt"}, "pipe.txt", "ref.txt"},
        {"gif", {"--gif", "pipe.gif"}, "pipe.gif", "ref.gif"},
        {"video", {"--video", "pipe.mkv"}, "pipe.mkv", "ref.mkv"},
        {"png",
         {"--png", "frames"},
         "frames/" + support::FrameName(1),
         "ref/" + support::FrameName(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakePipe(scratch_.PathOf(c.Pipe));
        support::ProcessOptions reader;
        reader.Argv = {"/bin/bash", "-c", "sleep 0.5; exec cat \"$0\" >got", c.Pipe};
        reader.WorkingDirectory = scratch_.Path();
        support::BackgroundProcess reading(reader);
        support::ProcessOptions options = RecorderOptions({"--frames", "4"});
        options.Argv.insert(options.Argv.end(), c.ToPipe.begin(), c.ToPipe.end());
        options.KillAfterSeconds = 30;
        const support::ProcessResult run = support::RunProcess(options);
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        const support::ProcessResult read = reading.WaitForEnd(30);
        ASSERT_EQ(read.ExitStatus, 0) << read.Stderr;
        const std::string expected = support::ReadFile(scratch_.PathOf(c.Reference));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(support::ReadFile(scratch_.PathOf("got")) == expected)
            << "the pipe's reader got other bytes than the file holds";
        ASSERT_EQ(std::remove(scratch_.PathOf("got").c_str()), 0);
    }
}

} // namespace
