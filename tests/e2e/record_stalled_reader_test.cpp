// kalidrome-record writing to a pipe whose reader holds it open but stops reading: every stop
// signal still ends the run, the reader keeping what it took and the files published whole; a
// reader that reads again gets every byte.
#include "tests/support/background_process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using RecordStalledReaderTest = support::RecorderScratch;

// A run far longer than any test waits, so that only a stop ends it.
const std::string EndlessFrames = "1000000";

// The test's own read end of a new named pipe, opened without waiting for a writer, with the
// smallest buffer a pipe can have, so that a writer fills it within a few frames.
int OpenStalledReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    return fd;
}

int Held(int fd) {
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Waits until the recorder catches the signal and has filled the pipe: the bytes in it unchanged
// over 300 ms while the run goes on mean that its writer waits for the reader.
void AwaitTheStall(support::BackgroundProcess& recorder, int reader, int signal) {
    ASSERT_TRUE(support::WaitFor([&] { return recorder.HasEnded() || recorder.Catches(signal); }));
    int before = -1;
    ASSERT_TRUE(support::WaitFor(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int now = Held(reader);
            const bool stalled = now > 0 && now == before;
            before = now;
            return recorder.HasEnded() || stalled;
        },
        std::chrono::seconds(30)))
        << "the pipe never filled";
    ASSERT_FALSE(recorder.HasEnded()) << "the run ended before the pipe filled";
}

// Everything the pipe holds and will be given, read until its writer has gone.
std::string ReadToTheEnd(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// The digest list holds whole lines for the frames from 0 on, one after another: how many.
int64_t CountWholeDigestLines(const std::string& list) {
    if (list.empty() || list.back() != '\n') {
        ADD_FAILURE() << "the list ends inside a line";
        return -1;
    }
    std::istringstream lines(list);
    std::string line;
    int64_t frame = 0;
    while (std::getline(lines, line)) {
        const std::string expected = std::to_string(frame) + " ";
        if (line.size() != expected.size() + 16 || !line.starts_with(expected)) {
            ADD_FAILURE() << "line " << frame << " is " << line;
            return -1;
        }
        ++frame;
    }
    return frame;
}

bool IsWholeGif(const std::string& bytes) {
    return bytes.starts_with("GIF89a") && bytes.ends_with(";");
}

// What a stalled run writes to: the pipe given as a name (opened by the recorder) or as its
// standard output (a pipe it is given), the pipe's output and the file beside it.
struct StallCase {
    const char* Name;
    bool AsStandardOutput;
    bool GifToPipe;
};

const std::vector<StallCase> StallCases = {
    {"digests to a named pipe", false, false},
    {"gif to a named pipe", false, true},
    {"digests to standard output", true, false},
    {"gif to standard output", true, true},
};

// Before writes heard stops, the recorder waited in write() for good, and only SIGKILL ended it.
TEST_F(RecordStalledReaderTest, EveryStopEndsARunWhosePipeIsNoLongerRead) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const StallCase& c : StallCases) {
            SCOPED_TRACE(std::string(c.Name) + ", signal " + std::to_string(signal));
            support::ScratchDir scratch;
            scratch.WriteFile("kalidrome.vrx", support::ReadFile(scratch_.PathOf("kalidrome.vrx")));
            const int reader = OpenStalledReader(scratch.PathOf("pipe"));
            ASSERT_GE(reader, 0);
            const std::string pipeName = c.AsStandardOutput ? "/dev/stdout" : "pipe";
            const std::string toPipe = c.GifToPipe ? "--gif" : "--digests";
            const std::string toFile = c.GifToPipe ? "--digests" : "--gif";
            const std::string fileName = c.GifToPipe ? "run.txt" : "run.gif";
            support::ProcessOptions options;
            options.Argv = {"/bin/bash",
                            "-c",
                            "exec \"$@\" >pipe",
                            "bash",
                            KALIDROME_BIN_DIR "/kalidrome-record",
                            "--frames",
                            EndlessFrames,
                            toPipe,
                            pipeName,
                            toFile,
                            fileName};
            if (!c.AsStandardOutput) {
                options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record",
                                "--frames",
                                EndlessFrames,
                                toPipe,
                                pipeName,
                                toFile,
                                fileName};
            }
            options.WorkingDirectory = scratch.Path();
            support::BackgroundProcess recorder(options);
            ASSERT_NO_FATAL_FAILURE(AwaitTheStall(recorder, reader, signal));
            ASSERT_EQ(kill(recorder.Pid(), signal), 0);
            const support::ProcessResult run = recorder.WaitForEnd(10);
            const std::string got = ReadToTheEnd(reader);
            close(reader);
            ASSERT_FALSE(run.TimedOut) << "the stop was not heard while the pipe was full";
            EXPECT_EQ(run.ExitStatus, 128 + signal) << run.Stderr;
            EXPECT_EQ(run.Stderr, "");
            const std::string file = support::ReadFile(scratch.PathOf(fileName));
            if (c.GifToPipe) {
                EXPECT_TRUE(got.starts_with("GIF89a")) << "the reader has the animation's start";
                EXPECT_GT(CountWholeDigestLines(file), 0) << "the list is published whole";
            } else {
                const int64_t lines = CountWholeDigestLines(got);
                EXPECT_GT(lines, 0) << "the reader has whole lines from the first frame on";
                EXPECT_TRUE(IsWholeGif(file)) << "the animation is published whole";
            }
            EXPECT_EQ(support::FilesIn(scratch.Path()),
                      (std::vector<std::string>{"kalidrome.vrx", "pipe", fileName}));
        }
    }
}

// A reader that stops reading until the pipe is full and then reads on gets every byte a file of
// the same run holds, through a pipe named and through standard output.
TEST_F(RecordStalledReaderTest, AReaderThatReadsAgainGetsEveryByte) {
    const support::ProcessResult reference =
        Record({"--frames", "300", "--digests", "ref.txt", "--gif", "ref.gif"});
    ASSERT_EQ(reference.ExitStatus, 0) << reference.Stderr;
    for (const bool standardOutput : {false, true}) {
        for (const bool gif : {false, true}) {
            SCOPED_TRACE(std::string(gif ? "gif" : "digests") +
                         (standardOutput ? " to standard output" : " to a named pipe"));
            const int reader = OpenStalledReader(scratch_.PathOf("pipe"));
            ASSERT_GE(reader, 0);
            const std::string option = gif ? "--gif" : "--digests";
            support::ProcessOptions options = RecorderOptions(
                {"--frames", "300", option, standardOutput ? "/dev/stdout" : "pipe"});
            if (standardOutput) {
                options.Argv.insert(options.Argv.begin(),
                                    {"/bin/bash", "-c", "exec \"$@\" >pipe", "bash"});
            }
            support::BackgroundProcess recorder(options);
            ASSERT_NO_FATAL_FAILURE(AwaitTheStall(recorder, reader, SIGTERM));
            const std::string got = ReadToTheEnd(reader);
            close(reader);
            const support::ProcessResult run = recorder.WaitForEnd(30);
            EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
            const std::string expected =
                support::ReadFile(scratch_.PathOf(gif ? "ref.gif" : "ref.txt"));
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(got == expected)
                << "the reader got " << got.size() << " bytes of " << expected.size();
            ASSERT_EQ(unlink(scratch_.PathOf("pipe").c_str()), 0);
        }
    }
}

// Whether the bytes open as the container of a video of this extension: Matroska's EBML header
// for the WebM and the MKV, the file-type box for the MP4.
bool StartsAsVideo(const std::string& bytes, const std::string& extension) {
    if (extension == ".mp4") {
        return bytes.size() >= 8 && bytes.compare(4, 4, "ftyp") == 0;
    }
    return bytes.starts_with("\x1a\x45\xdf\xa3");
}

// What a stalled video run is: its kind, and how many frames it runs. A single frame of the MKV
// fits FFmpeg's buffer, so its writes wait for the reader only at the end of the run, after the
// last frame, when the video is completed; the endless runs fill the pipe while frames are still
// being made. The MP4 and the WebM are made small, for speed: how their bytes are written does
// not depend on their size.
struct StalledVideoCase {
    const char* Extension;
    const char* Frames;
};

const std::vector<StalledVideoCase> StalledVideoCases = {
    {".mkv", EndlessFrames.c_str()},
    {".mp4", EndlessFrames.c_str()},
    {".webm", EndlessFrames.c_str()},
    {".mkv", "1"},
};

// FFmpeg's own pipe writer waited in write() for good, and only SIGKILL ended the run: a video
// down a pipe whose reader stopped reading must hear every stop, at every stage, as the other
// files do, and end with the usual status, nothing on stderr and the other files published.
TEST_F(RecordStalledReaderTest, EveryStopEndsAVideoRunWhosePipeIsNoLongerRead) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const StalledVideoCase& c : StalledVideoCases) {
            for (const bool standardOutput : {false, true}) {
                SCOPED_TRACE(std::string(c.Extension) + ", " + c.Frames + " frames, signal " +
                             std::to_string(signal) +
                             (standardOutput ? ", standard output" : ", named pipe"));
                support::ScratchDir scratch;
                scratch.WriteFile("kalidrome.vrx",
                                  support::ReadFile(scratch_.PathOf("kalidrome.vrx")));
                const std::string pipe = std::string("pipe") + c.Extension;
                const int reader = OpenStalledReader(scratch.PathOf(pipe));
                ASSERT_GE(reader, 0);
                // /dev/stdout names the pipe the shell gives as standard output through a link
                // whose name tells the kind of video.
                if (standardOutput) {
                    ASSERT_EQ(symlink("/dev/stdout",
                                      scratch.PathOf("out" + std::string(c.Extension)).c_str()),
                              0);
                }
                support::ProcessOptions options;
                options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record",
                                "--frames",
                                c.Frames,
                                "--video",
                                standardOutput ? "out" + std::string(c.Extension) : pipe,
                                "--video-size",
                                "320x240",
                                "--digests",
                                "run.txt"};
                if (standardOutput) {
                    options.Argv.insert(options.Argv.begin(),
                                        {"/bin/bash", "-c", "exec \"$@\" >" + pipe, "bash"});
                }
                options.WorkingDirectory = scratch.Path();
                support::BackgroundProcess recorder(options);
                ASSERT_NO_FATAL_FAILURE(AwaitTheStall(recorder, reader, signal));
                ASSERT_EQ(kill(recorder.Pid(), signal), 0);
                const support::ProcessResult run = recorder.WaitForEnd(10);
                const std::string got = ReadToTheEnd(reader);
                close(reader);
                ASSERT_FALSE(run.TimedOut) << "the stop was not heard while the pipe was full";
                EXPECT_EQ(run.ExitStatus, 128 + signal) << run.Stderr;
                EXPECT_EQ(run.Stderr, "");
                EXPECT_TRUE(StartsAsVideo(got, c.Extension)) << "the reader has the video's start";
                EXPECT_GT(CountWholeDigestLines(support::ReadFile(scratch.PathOf("run.txt"))), 0)
                    << "the list is published whole";
                std::vector<std::string> expected = {"kalidrome.vrx", pipe, "run.txt"};
                if (standardOutput) {
                    expected.push_back("out" + std::string(c.Extension));
                }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(support::FilesIn(scratch.Path()), expected);
            }
        }
    }
}

// A video reader that stops until the pipe is full and then reads on gets the very bytes that
// the same command writes to a file given as standard output, the other stream that cannot seek.
TEST_F(RecordStalledReaderTest, AVideoReaderThatReadsAgainGetsEveryByte) {
    for (const std::string extension : {".mkv", ".mp4", ".webm"}) {
        SCOPED_TRACE(extension);
        const std::string link = "out" + extension;
        ASSERT_EQ(symlink("/dev/stdout", scratch_.PathOf(link).c_str()), 0);
        const std::vector<std::string> arguments = {"--frames", "150",     "--fps",
                                                    "35",       "--video", link};
        std::string script = "exec \"$0\"";
        for (const std::string& argument : arguments) {
            script += " " + argument;
        }
        const support::ProcessResult reference = RecordThroughShell(script + " >ref" + extension);
        ASSERT_EQ(reference.ExitStatus, 0) << reference.Stderr;
        const std::string expected = support::ReadFile(scratch_.PathOf("ref" + extension));
        ASSERT_TRUE(StartsAsVideo(expected, extension));

        const int reader = OpenStalledReader(scratch_.PathOf("pipe"));
        ASSERT_GE(reader, 0);
        support::ProcessOptions options = RecorderOptions(arguments);
        options.Argv.insert(options.Argv.begin(), {"/bin/bash", "-c", "exec \"$@\" >pipe", "bash"});
        support::BackgroundProcess recorder(options);
        ASSERT_NO_FATAL_FAILURE(AwaitTheStall(recorder, reader, SIGTERM));
        const std::string got = ReadToTheEnd(reader);
        close(reader);
        const support::ProcessResult run = recorder.WaitForEnd(60);
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_TRUE(got == expected)
            << "the reader got " << got.size() << " bytes of " << expected.size();
        ASSERT_EQ(unlink(scratch_.PathOf("pipe").c_str()), 0);
        ASSERT_EQ(unlink(scratch_.PathOf(link).c_str()), 0);
    }
}

} // namespace
