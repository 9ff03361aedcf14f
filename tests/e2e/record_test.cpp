// kalidrome-record as a user meets it: frames as PNGs, digests, GIFs, usage errors, and a file
// that cannot be written stopping the run.
#include "tests/support/background_process.h"
#include "tests/support/demo_palette.h"
#include "tests/support/digest_list.h"
#include "tests/support/gif_reader.h"
#include "tests/support/png_phys_chunk.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_probe.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int UsageStatus = 2;
constexpr int WriteFailureStatus = 74;

using support::FrameName;

using support::FilesIn;

size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// FNV-1a 64 of what the PNG shows: its indices, then its palette narrowed back to the DAC's six
// bits, which (v << 2) | (v >> 4) keeps in its top six.
uint64_t DigestOf(const support::IndexedPng& png) {
    uint64_t hash = 0xcbf29ce484222325;
    auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 0x100000001b3; };
    for (const uint8_t index : png.Indices) {
        mix(index);
    }
    for (const auto& colour : png.Palette) {
        for (const uint8_t component : colour) {
            mix(static_cast<uint8_t>(component >> 2));
        }
    }
    return hash;
}

// FNV-1a 64 of a composed GIF frame and the colours it is shown with, narrowed back to six bits:
// the digest the recorder lists for the screen the frame shows.
uint64_t DigestOf(const std::vector<uint8_t>& screen, const support::GifFrame& frame) {
    uint64_t hash = 0xcbf29ce484222325;
    auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 0x100000001b3; };
    for (const uint8_t index : screen) {
        mix(index);
    }
    for (const auto& colour : frame.Colours) {
        for (const uint8_t component : colour) {
            mix(static_cast<uint8_t>(component >> 2));
        }
    }
    return hash;
}

using RecordTest = support::RecorderScratch;

TEST_F(RecordTest, WritesEveryFrameAsAnIndexedPngWithTheDemoPalette) {
    const support::ProcessResult run = Record({"--frames", "3", "--png", "frames"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(FilesIn(scratch_.PathOf("frames")),
              (std::vector<std::string>{FrameName(0), FrameName(1), FrameName(2)}));
    std::vector<support::IndexedPng> frames;
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        frames.push_back(Frame("frames", n));
        const support::IndexedPng& png = frames.back();
        ASSERT_EQ(png.Width, 320);
        ASSERT_EQ(png.Height, 200);
        ASSERT_EQ(png.Palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(png.Palette[static_cast<size_t>(i)], support::DemoColour(i)) << "entry " << i;
        }
        support::PngPixelAspect aspect;
        ASSERT_TRUE(support::ReadPngPixelAspect(scratch_.PathOf("frames/" + FrameName(n)), aspect));
        EXPECT_TRUE(aspect.Present);
        EXPECT_EQ(aspect.PerUnitX, 6u);
        EXPECT_EQ(aspect.PerUnitY, 5u);
        // All 200 rows are in the file; the nine that are never presented stay as the mode
        // switch left them.
        EXPECT_TRUE(std::all_of(png.Indices.begin() + 191 * 320, png.Indices.end(),
                                [](uint8_t p) { return p == 0; }));
        EXPECT_GT(
            std::count_if(png.Indices.begin(), png.Indices.end(), [](uint8_t p) { return p != 0; }),
            5000);
    }
    EXPECT_NE(frames[0].Indices, frames[1].Indices) << "the mesh turns a degree each frame";
    EXPECT_NE(frames[1].Indices, frames[2].Indices);
}

TEST_F(RecordTest, CreatesTheDirectoryWithItsParents) {
    const support::ProcessResult run = Record({"--frames=1", "--png=a/b/c"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.PathOf("a/b/c")), std::vector<std::string>{FrameName(0)});
}

TEST_F(RecordTest, WritesOneDigestLinePerKeptFrameMatchingItsPng) {
    const support::ProcessResult run =
        Record({"--frames", "5", "--first", "3", "--png", "frames", "--digests", "digests.txt"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.PathOf("frames")),
              (std::vector<std::string>{FrameName(3), FrameName(4)}));
    const std::string digests = support::ReadFile(scratch_.PathOf("digests.txt"));
    std::istringstream lines(digests);
    std::string text;
    int n = 3;
    while (std::getline(lines, text)) {
        SCOPED_TRACE(text);
        const size_t space = text.find(' ');
        ASSERT_NE(space, std::string::npos);
        const std::string number = text.substr(0, space);
        const std::string digest = text.substr(space + 1);
        EXPECT_EQ(number, std::to_string(n));
        ASSERT_EQ(digest.size(), 16u);
        EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) << "sixteen lower-case hex digits";
        EXPECT_EQ(std::stoull(digest, nullptr, 16), DigestOf(Frame("frames", n)));
        ++n;
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(digests.back(), '\n');
}

// The clock is simulated, so a recording is the same on every run and on every machine; the
// frame rate changes only what the readout shows.
TEST_F(RecordTest, TheSimulatedClockMakesRunsRepeatAndMovesOnlyTheReadout) {
    const std::vector<std::string> common = {"--frames", "141", "--first", "140"};
    auto withFps = [&](const std::string& fps, const std::string& digests,
                       const std::string& directory) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), {"--fps", fps, "--digests", digests, "--png", directory});
        return Record(arguments);
    };
    ASSERT_EQ(withFps("70", "a.txt", "a").ExitStatus, 0);
    ASSERT_EQ(withFps("70", "b.txt", "b").ExitStatus, 0);
    ASSERT_EQ(withFps("35", "c.txt", "c").ExitStatus, 0);
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("a.txt")),
              support::ReadFile(scratch_.PathOf("b.txt")));
    EXPECT_NE(support::ReadFile(scratch_.PathOf("a.txt")),
              support::ReadFile(scratch_.PathOf("c.txt")));

    // Frame 140 is two seconds in at 70 and four at 35: "70 fps" against "35 fps".
    const support::IndexedPng at70 = Frame("a", 140);
    const support::IndexedPng at35 = Frame("c", 140);
    int differOutside = 0;
    int differInReadout = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool differ = at70.At(x, y) != at35.At(x, y);
            const bool readout = y >= 182 && y <= 189 && x >= 255;
            (readout ? differInReadout : differOutside) += differ;
        }
    }
    EXPECT_EQ(differOutside, 0);
    EXPECT_GT(differInReadout, 0);
}

TEST_F(RecordTest, BadArgumentsGetTheUsageAndStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--frames"},
        {"--frames", "0"},
        {"--frames", "-1"},
        {"--frames", "+3"},
        {"--frames", "3x"},
        {"--frames", ""},
        {"--frames", "18446744073709551616"},
        {"--frames", "3", "--first", "3"},
        {"--frames", "3", "--fps", "0"},
        {"--frames", "3", "--fps", "4294967296"},
        {"--frames", "3", "--png"},
        {"--frames", "3", "--png", ""},
        {"--frames", "3", "--digests="},
        {"--frames", "3", "--bogus"},
        {"--frames", "3", "frames"},
        {"--frames", "3", "--", "frames"},
        {"--", "--frames", "3"},
        {"--frames", "3", "--quiet=yes"},
        {"--help=yes"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string shown;
        for (const std::string& a : arguments) {
            shown += "'" + a + "' ";
        }
        SCOPED_TRACE(shown);
        const support::ProcessResult run = Record(arguments);
        EXPECT_EQ(run.ExitStatus, UsageStatus);
        EXPECT_NE(run.Stderr.find("\nUsage: kalidrome-record --frames=N [OPTION]...\n"
                                  "Try 'kalidrome-record --help' for more information.\n"),
                  std::string::npos)
            << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});
    }
}

TEST_F(RecordTest, HelpDocumentsEveryOptionAndTheStatuses) {
    const support::ProcessResult run = Record({"--help"});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    const char* const words[] = {"--frames=N",
                                 "--first=K",
                                 "--png=DIR",
                                 "--digests=FILE",
                                 "--gif=FILE",
                                 "--fps=R",
                                 "--help",
                                 "12:00:00.00",
                                 "frame-NNNNN.png",
                                 "R above 50",
                                 "Exit status",
                                 "74",
                                 "130",
                                 "143",
                                 "without a name",
                                 "symbolic link",
                                 "/dev/fd/N",
                                 "129",
                                 "same file",
                                 "--png-size=SIZE",
                                 "--gif-size=SIZE",
                                 "--video=FILE",
                                 "--video-size=WxH",
                                 "--quiet",
                                 ".mp4",
                                 ".webm",
                                 ".mkv",
                                 "constant quality",
                                 "1600x1200"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        EXPECT_NE(run.Stdout.find(word), std::string::npos);
    }
}

// A frame that cannot be written stops the recorder at once: nothing is lost silently.
TEST_F(RecordTest, AFrameThatCannotBeWrittenStopsTheRun) {
    scratch_.MakeDirectory("frames");
    // A directory where the second frame must go: the finished picture cannot take its name.
    scratch_.MakeDirectory("frames/" + FrameName(1));
    const support::ProcessResult run = Record({"--frames", "4", "--png", "frames"});
    EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
    EXPECT_EQ(LineCount(run.Stderr), 1u) << run.Stderr;
    EXPECT_NE(run.Stderr.find("frames/" + FrameName(1)), std::string::npos) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.PathOf("frames")),
              (std::vector<std::string>{FrameName(0), FrameName(1)}));
}

TEST_F(RecordTest, ADigestOrDirectoryThatCannotBeWrittenStopsTheRun) {
    scratch_.WriteFile("plain-file", "");
    struct Case {
        std::vector<std::string> Arguments;
        std::string Named;
    };
    const Case cases[] = {
        {{"--frames", "3", "--digests", "/dev/full"}, "/dev/full"},
        {{"--frames", "3", "--digests", "missing/digests.txt"}, "missing/digests.txt"},
        {{"--frames", "3", "--png", "plain-file"}, "plain-file"},
        {{"--frames", "3", "--png", "plain-file/frames"}, "plain-file/frames"},
        {{"--frames", "3", "--gif", "missing/run.gif"}, "missing/run.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Named);
        const support::ProcessResult run = Record(c.Arguments);
        EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
        EXPECT_EQ(LineCount(run.Stderr), 1u) << run.Stderr;
        EXPECT_NE(run.Stderr.find(c.Named), std::string::npos) << run.Stderr;
        EXPECT_EQ(FilesIn(scratch_.Path()),
                  (std::vector<std::string>{"kalidrome.vrx", "plain-file"}));
    }
}

// A name is the user's and may hold any byte: in the message every one outside printable ASCII
// is written as \xNN, so an escape sequence or a line break in it never reaches the terminal.
TEST_F(RecordTest, ANameInAMessageReachesTheTerminalEscaped) {
    scratch_.MakeDirectory("\x1b[31mred");
    scratch_.MakeDirectory("two\nlines.gif");
    scratch_.WriteFile("frames\x07", "a file, not a folder");
    struct Case {
        std::vector<std::string> Arguments;
        std::string Stderr;
    };
    const Case cases[] = {
        {{"--frames", "3", "--gif", "\x1b[31mred"},
         "kalidrome-record: cannot write \\x1b[31mred: Is a directory\n"},
        {{"--frames", "3", "--digests", "two\nlines.gif"},
         "kalidrome-record: cannot write two\\x0alines.gif: Is a directory\n"},
        {{"--frames", "3", "--png", "frames\x07"},
         "kalidrome-record: cannot create frames\\x07: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stderr);
        const support::ProcessResult run = Record(c.Arguments);
        EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
        EXPECT_EQ(run.Stderr, c.Stderr);
    }
    const support::ProcessResult clash =
        Record({"--frames", "3", "--gif", "\x1b[31mred/x.gif", "--digests", "\x1b[31mred/x.gif"});
    EXPECT_EQ(clash.ExitStatus, 2);
    EXPECT_NE(clash.Stderr.find("name the same file, \\x1b[31mred/x.gif\n"), std::string::npos)
        << clash.Stderr;
    EXPECT_EQ(clash.Stderr.find('\x1b'), std::string::npos) << clash.Stderr;
}

// A link that leads round in a loop names no file: the run stops as for any name that cannot be
// written, and the links are left as they were rather than replaced by the recording.
TEST_F(RecordTest, ALinkLoopIsRefusedAndLeftAsItWas) {
    ASSERT_EQ(symlink("loop-b.gif", scratch_.PathOf("loop-a.gif").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.gif", scratch_.PathOf("loop-b.gif").c_str()), 0);
    for (const char* option : {"--gif", "--digests"}) {
        SCOPED_TRACE(option);
        const support::ProcessResult run = Record({"--frames", "3", option, "loop-a.gif"});
        EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
        EXPECT_EQ(run.Stderr,
                  "kalidrome-record: cannot write loop-a.gif: Too many levels of symbolic links\n");
        for (const char* name : {"loop-a.gif", "loop-b.gif"}) {
            struct stat status {};
            ASSERT_EQ(lstat(scratch_.PathOf(name).c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << name;
        }
        EXPECT_EQ(FilesIn(scratch_.Path()),
                  (std::vector<std::string>{"kalidrome.vrx", "loop-a.gif", "loop-b.gif"}));
    }
}

TEST_F(RecordTest, WritesTheKeptFramesAsOneLoopingGifMatchingThePngs) {
    struct Case {
        std::string Fps;
        int Delay;
    };
    const Case cases[] = {{"70", 2}, {"25", 4}, {"3", 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fps);
        const support::ProcessResult run =
            Record({"--frames", "6", "--first", "2", "--fps", c.Fps, "--png", "frames-" + c.Fps,
                    "--gif", "run-" + c.Fps + ".gif"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        support::DecodedGif gif;
        std::string error;
        ASSERT_TRUE(support::ReadGif(scratch_.PathOf("run-" + c.Fps + ".gif"), gif, &error))
            << error;
        EXPECT_EQ(gif.Width, 320);
        EXPECT_EQ(gif.Height, 200);
        EXPECT_TRUE(gif.LoopsForever);
        ASSERT_EQ(gif.Frames.size(), 4u);
        const std::vector<std::vector<uint8_t>> screens = support::ComposeFrames(gif);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const support::IndexedPng png = Frame("frames-" + c.Fps, i + 2);
            EXPECT_TRUE(screens[static_cast<size_t>(i)] == png.Indices);
            EXPECT_EQ(gif.Frames[static_cast<size_t>(i)].Colours, png.Palette);
            EXPECT_EQ(gif.Frames[static_cast<size_t>(i)].Delay, c.Delay);
        }
        // After the first, a frame carries only the rectangle that changed.
        EXPECT_LT(gif.Frames[1].Width * gif.Frames[1].Height, 320 * 200);
    }
}

// A GIF that cannot be written (here the file-size limit, as a full disk would) stops the run
// and leaves no half-written animation.
TEST_F(RecordTest, AGifThatCannotBeWrittenStopsTheRunAndLeavesNoFile) {
    const support::ProcessResult run =
        RecordThroughShell("trap '' XFSZ; ulimit -f 16; exec \"$0\" --frames 200 --gif run.gif");
    EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
    EXPECT_EQ(LineCount(run.Stderr), 1u) << run.Stderr;
    EXPECT_NE(run.Stderr.find("run.gif"), std::string::npos) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});
}

// A stop signal ends the run through the normal shut-down: the files hold the frames so far,
// whole, and the status says the run was cut short. So for every signal whose default would end
// the process, not only the two a user is likely to send: the terminal's hang-up, a closed pipe, a
// timer running out. No temporary file is left anywhere.
TEST_F(RecordTest, EveryEndingSignalKeepsWholeFilesAndEndsWith128PlusTheSignal) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE,
                           SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN + 1};
    std::vector<std::string> expected = {"kalidrome.vrx"};
    for (const int signal : signals) {
        SCOPED_TRACE(signal);
        const std::string digests = "digests-" + std::to_string(signal) + ".txt";
        const std::string animation = "run-" + std::to_string(signal) + ".gif";
        const std::string video = "run-" + std::to_string(signal) + ".mkv";
        const std::string frames = "frames-" + std::to_string(signal);
        expected.insert(expected.end(), {digests, animation, video, frames});
        std::sort(expected.begin(), expected.end());
        support::BackgroundProcess recorder(
            RecorderOptions({"--frames", "100000000", "--png", frames, "--digests", digests,
                             "--gif", animation, "--video", video}));
        // Waits, as long as the program keeps running, for a few frames among the PNGs, which
        // take their names one by one.
        size_t written = 0;
        while (written < 5 && !recorder.HasEnded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (std::filesystem::exists(scratch_.PathOf(frames))) {
                written = FilesIn(scratch_.PathOf(frames)).size();
            }
        }
        ASSERT_GE(written, 5u) << "the recorder ended before writing five frames";
        ASSERT_EQ(kill(recorder.Pid(), signal), 0);
        const support::ProcessResult run = recorder.WaitForEnd(60);
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 128 + signal) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");

        std::vector<uint64_t> list;
        std::string error;
        ASSERT_TRUE(
            support::ParseDigestList(support::ReadFile(scratch_.PathOf(digests)), list, &error))
            << error;
        EXPECT_GE(list.size(), written);
        EXPECT_EQ(FilesIn(scratch_.PathOf(frames)).size(), list.size()) << "a PNG per digest";
        support::DecodedGif gif;
        ASSERT_TRUE(support::ReadGif(scratch_.PathOf(animation), gif, &error)) << error;
        ASSERT_EQ(gif.Frames.size(), list.size()) << "one GIF frame per listed digest";
        const std::vector<std::vector<uint8_t>> screens = support::ComposeFrames(gif);
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(DigestOf(screens[i], gif.Frames[i]), list[i]);
        }
        support::VideoStream stream;
        ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf(video), stream, &error)) << error;
        EXPECT_EQ(stream.DecodedFrames, static_cast<int64_t>(list.size()));
        EXPECT_EQ(FilesIn(scratch_.Path()), expected);
    }
}

// A reader that goes away from the digests' pipe ends the run as its SIGPIPE does: the GIF of the
// frames so far is published, nothing is said, and the status is 128 + SIGPIPE.
TEST_F(RecordTest, AClosedPipeEndsTheRunAsItsSignalDoes) {
    const support::ProcessResult run = RecordThroughShell(
        "\"$0\" --frames 100000000 --digests /dev/stdout --gif run.gif | head -n 3 "
        ">first.txt; echo ${PIPESTATUS[0]} >status.txt");
    ASSERT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("status.txt")),
              std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(LineCount(support::ReadFile(scratch_.PathOf("first.txt"))), 3u);
    support::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(support::ReadGif(scratch_.PathOf("run.gif"), gif, &error)) << error;
    EXPECT_GE(gif.Frames.size(), 3u);
}

// SIGKILL cannot be caught, so whatever was not yet published must never have had a name: the
// PNGs written so far are there, whole, and nothing else is, not even a temporary file; the
// earlier digests and GIF are as they were.
TEST_F(RecordTest, SigkillLeavesNoTemporaryFileAndEarlierFilesAsTheyWere) {
    scratch_.WriteFile("digests.txt", "earlier digests\n");
    scratch_.WriteFile("run.gif", "earlier animation");
    support::BackgroundProcess recorder(
        RecorderOptions({"--frames", "100000000", "--png", "frames", "--digests", "digests.txt",
                         "--gif", "run.gif", "--video", "run.webm"}));
    size_t written = 0;
    while (written < 5 && !recorder.HasEnded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::filesystem::exists(scratch_.PathOf("frames"))) {
            written = FilesIn(scratch_.PathOf("frames")).size();
        }
    }
    ASSERT_GE(written, 5u);
    ASSERT_EQ(kill(recorder.Pid(), SIGKILL), 0);
    const support::ProcessResult run = recorder.WaitForEnd(60);
    EXPECT_EQ(run.Signal, SIGKILL);
    EXPECT_EQ(FilesIn(scratch_.Path()),
              (std::vector<std::string>{"digests.txt", "frames", "kalidrome.vrx", "run.gif"}));
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("digests.txt")), "earlier digests\n");
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.gif")), "earlier animation");
    for (const std::string& name : FilesIn(scratch_.PathOf("frames"))) {
        SCOPED_TRACE(name);
        support::IndexedPng png;
        std::string error;
        EXPECT_TRUE(support::ReadIndexedPng(scratch_.PathOf("frames/" + name), png, &error))
            << error;
        EXPECT_EQ(name.size(), FrameName(0).size()) << "only finished frames have names";
    }
}

// A run stopped before its first kept frame has nothing to show: it publishes nothing, keeps the
// earlier files as they were, and still ends with 128 + the signal.
TEST_F(RecordTest, AStopBeforeTheFirstKeptFrameKeepsEveryEarlierFile) {
    scratch_.WriteFile("digests.txt", "earlier digests\n");
    scratch_.WriteFile("run.gif", "earlier animation");
    scratch_.WriteFile("run.mp4", "earlier video");
    support::BackgroundProcess recorder(
        RecorderOptions({"--frames", "100000000", "--first", "99999999", "--digests", "digests.txt",
                         "--gif", "run.gif", "--video", "run.mp4"}));
    // Signalled only once it has its handler: a recorder still starting up is ended by SIGINT's
    // default action, which says nothing of its shut-down.
    ASSERT_TRUE(support::WaitFor([&] { return recorder.HasEnded() || recorder.Catches(SIGINT); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(recorder.HasEnded());
    ASSERT_EQ(kill(recorder.Pid(), SIGINT), 0);
    const support::ProcessResult run = recorder.WaitForEnd(60);
    EXPECT_EQ(run.ExitStatus, 130) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(FilesIn(scratch_.Path()),
              (std::vector<std::string>{"digests.txt", "kalidrome.vrx", "run.gif", "run.mp4"}));
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("digests.txt")), "earlier digests\n");
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.gif")), "earlier animation");
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.mp4")), "earlier video");
}

// Outputs that would overwrite the mesh or each other are refused before anything runs, whatever
// the names look like: the same file through a link, a path with other parts, a frame that --png
// is to write. The mesh and every other file stay as they were.
TEST_F(RecordTest, OutputsNamingTheMeshOrOneFileTwiceAreRefusedBeforeAnyFrame) {
    const std::string mesh = support::ReadFile(scratch_.PathOf("kalidrome.vrx"));
    scratch_.MakeDirectory("sub");
    ASSERT_EQ(symlink("kalidrome.vrx", scratch_.PathOf("mesh.mkv").c_str()), 0);
    ASSERT_EQ(symlink("sub/later.txt", scratch_.PathOf("dangling.gif").c_str()), 0);
    ASSERT_EQ(symlink("sub", scratch_.PathOf("sub-link").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"--digests", "kalidrome.vrx"},
        {"--gif", "./kalidrome.vrx"},
        {"--video", "mesh.mkv"},
        {"--digests", "a.txt", "--gif", "a.txt"},
        {"--digests", "a.txt", "--gif", "sub/../a.txt"},
        {"--digests", "sub/later.txt", "--gif", "dangling.gif"},
        {"--digests", "sub-link/x.txt", "--video", "sub/x.txt.mkv", "--gif", "sub/x.txt"},
        {"--png", "sub", "--gif", "sub-link/frame-00002.png"},
        {"--png", "frames", "--digests", "frames/frame-00000.png"},
    };
    for (const std::vector<std::string>& extra : cases) {
        std::string shown;
        for (const std::string& a : extra) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        std::vector<std::string> arguments = {"--frames", "3"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const support::ProcessResult run = Record(arguments);
        EXPECT_EQ(run.ExitStatus, UsageStatus);
        EXPECT_TRUE(run.Stderr.find("the same file") != std::string::npos ||
                    run.Stderr.find("the mesh") != std::string::npos ||
                    run.Stderr.find("a frame that --png writes") != std::string::npos)
            << run.Stderr;
        EXPECT_EQ(run.Stdout, "") << "no frame ran";
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("kalidrome.vrx")), mesh);
        EXPECT_EQ(FilesIn(scratch_.Path()),
                  (std::vector<std::string>{"dangling.gif", "kalidrome.vrx", "mesh.mkv", "sub",
                                            "sub-link"}));
        EXPECT_EQ(FilesIn(scratch_.PathOf("sub")), std::vector<std::string>{});
    }
    // Frames outside K .. N-1 are not written, and /dev/null takes any number of outputs.
    EXPECT_EQ(Record({"--frames", "3", "--first", "1", "--png", "sub", "--gif",
                      "sub/frame-00000.png", "--digests", "/dev/null", "--video", "/dev/fd/2.mkv"})
                  .ExitStatus,
              WriteFailureStatus)
        << "the names were accepted; /dev/fd/2.mkv is no file that can be made";
    EXPECT_EQ(Record({"--frames", "3", "--first", "1", "--png", "sub", "--gif",
                      "sub/frame-00000.png", "--digests", "/dev/null", "--video", "/dev/null"})
                  .ExitStatus,
              UsageStatus)
        << "a video is named by its extension";
    const support::ProcessResult run =
        Record({"--frames", "3", "--first", "1", "--png", "sub", "--gif", "sub/frame-00000.png",
                "--digests", "/dev/null"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.PathOf("sub")),
              (std::vector<std::string>{FrameName(0), FrameName(1), FrameName(2)}));
    EXPECT_EQ(Record({"--frames", "2", "--digests", "/dev/null", "--gif", "/dev/null"}).ExitStatus,
              0);
}

// A name that is a symbolic link is written through to the file it names, which keeps its
// permission bits; the link stays a link, and a dangling one gets its file.
TEST_F(RecordTest, LinksAreWrittenThroughAndReplacedFilesKeepTheirPermissions) {
    ASSERT_EQ(Record({"--frames", "3", "--digests", "reference.txt"}).ExitStatus, 0);
    scratch_.MakeDirectory("real");
    scratch_.WriteFile("real/digests.txt", "earlier\n");
    ASSERT_EQ(chmod(scratch_.PathOf("real/digests.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("real/digests.txt", scratch_.PathOf("digests.txt").c_str()), 0);
    ASSERT_EQ(symlink("real/run.gif", scratch_.PathOf("run.gif").c_str()), 0);
    ASSERT_EQ(symlink("digests.txt", scratch_.PathOf("chain.txt").c_str()), 0);
    const support::ProcessResult run =
        Record({"--frames", "3", "--digests", "chain.txt", "--gif", "run.gif"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("real/digests.txt")),
              support::ReadFile(scratch_.PathOf("reference.txt")));
    struct stat status {};
    ASSERT_EQ(lstat(scratch_.PathOf("chain.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(lstat(scratch_.PathOf("digests.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(scratch_.PathOf("real/digests.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    ASSERT_EQ(lstat(scratch_.PathOf("run.gif").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    support::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(support::ReadGif(scratch_.PathOf("real/run.gif"), gif, &error)) << error;
    EXPECT_EQ(gif.Frames.size(), 3u);
    EXPECT_EQ(FilesIn(scratch_.PathOf("real")),
              (std::vector<std::string>{"digests.txt", "run.gif"}));
}

// A replaced file keeps its owner and group where the process may give them away (as root).
TEST_F(RecordTest, AReplacedFileKeepsItsOwnerWhereAllowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    const std::string path = scratch_.WriteFile("digests.txt", "earlier\n");
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    const support::ProcessResult run = Record({"--frames", "2", "--digests", "digests.txt"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4242u);
    EXPECT_EQ(status.st_gid, 4343u);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(LineCount(support::ReadFile(path)), 2u);
}

// /dev/fd/N and /proc/self/fd/N are the descriptor itself: appended to where the shell opened it
// for appending, a regular file on standard output written in place, no link or file replaced.
TEST_F(RecordTest, DescriptorNamesWriteToTheDescriptorItself) {
    ASSERT_EQ(Record({"--frames", "4", "--digests", "reference.txt"}).ExitStatus, 0);
    const std::string reference = support::ReadFile(scratch_.PathOf("reference.txt"));
    scratch_.WriteFile("appended.txt", "earlier line\n");
    const support::ProcessResult run =
        RecordThroughShell("exec \"$0\" --frames 4 --digests /dev/fd/3 --gif /proc/self/fd/1 "
                           "3>>appended.txt >run.gif");
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("appended.txt")), "earlier line\n" + reference);
    support::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(support::ReadGif(scratch_.PathOf("run.gif"), gif, &error)) << error;
    EXPECT_EQ(gif.Frames.size(), 4u);
    EXPECT_EQ(FilesIn(scratch_.Path()), (std::vector<std::string>{"appended.txt", "kalidrome.vrx",
                                                                  "reference.txt", "run.gif"}));
}

// A descriptor the run was started without is not there to write to, even once a file of the
// run's own (the mesh, another output) has taken its number: the run fails as for any file that
// cannot be written, and no output receives another's bytes.
TEST_F(RecordTest, ADescriptorNameClosedAtTheStartIsNotWrittenToAnotherFile) {
    struct Case {
        const char* Script;
        const char* Named;
    };
    const Case cases[] = {
        // The mesh takes 0 and the digests' file 1.
        {"exec \"$0\" --frames 3 --digests digests.txt --gif /dev/stdout <&- >&-", "/dev/stdout"},
        // The mesh takes 3 and the digests' file 4.
        {"exec \"$0\" --frames 3 --digests digests.txt --gif /dev/fd/4 3>&- 4>&-", "/dev/fd/4"},
        {"exec \"$0\" --frames 3 --digests /proc/self/fd/1 --gif run.gif >&-", "/proc/self/fd/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        const support::ProcessResult run = RecordThroughShell(c.Script);
        EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
        EXPECT_EQ(run.Stderr, std::string("kalidrome-record: cannot write ") + c.Named +
                                  ": Bad file descriptor\n");
        EXPECT_EQ(FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});
    }
}

// Names of 250 bytes, as long as a name may nearly be: nothing needs a longer temporary twin.
TEST_F(RecordTest, LongNamesAreWrittenAndReplaced) {
    const std::string digests = std::string(246, 'd') + ".txt";
    const std::string animation = std::string(246, 'g') + ".gif";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new" : "replaced");
        const support::ProcessResult run =
            Record({"--frames", "3", "--digests", digests, "--gif", animation});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(LineCount(support::ReadFile(scratch_.PathOf(digests))), 3u);
        EXPECT_EQ(FilesIn(scratch_.Path()),
                  (std::vector<std::string>{digests, animation, "kalidrome.vrx"}));
    }
}

// The PNG folder is made only once the mesh has loaded: a run that stops at the mesh leaves no
// empty folder behind.
TEST_F(RecordTest, ThePngFolderIsMadeOnlyOnceTheMeshHasLoaded) {
    std::filesystem::remove(scratch_.PathOf("kalidrome.vrx"));
    const support::ProcessResult run = Record({"--frames", "3", "--png", "frames"});
    EXPECT_EQ(run.ExitStatus, 2) << "the runtime error of a missing file";
    EXPECT_NE(run.Stdout.find("Runtime error 2"), std::string::npos) << run.Stdout;
    EXPECT_EQ(FilesIn(scratch_.Path()), std::vector<std::string>{});
}

// Help that cannot be written is a failure, said on stderr, not a silent success.
TEST_F(RecordTest, HelpToAFullDiskEndsWith74) {
    const support::ProcessResult run = RecordThroughShell("exec \"$0\" --help >/dev/full");
    EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
    EXPECT_EQ(run.Stderr,
              "kalidrome-record: cannot write to standard output: No space left on device\n");
}

// GNU conventions: options in any order, values after '=' or as the next word, '--' at the end.
TEST_F(RecordTest, OptionsFollowGnuConventions) {
    const support::ProcessResult run =
        Record({"--png=frames", "--first", "1", "--quiet", "--frames", "2", "--"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(FilesIn(scratch_.PathOf("frames")), std::vector<std::string>{FrameName(1)});
}

// A value is any word after its option, one that begins with "--" too, and the last of a
// repeated option stands, as in every getopt_long program; -h is --help.
TEST_F(RecordTest, ValuesMayLookLikeOptionsAndTheLastOfARepeatStands) {
    support::ProcessResult run = Record({"--frames", "3", "--frames", "2", "--png", "--frames=4",
                                         "--gif", "a.gif", "--gif", "--digests", "--quiet"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(FilesIn(scratch_.Path()),
              (std::vector<std::string>{"--digests", "--frames=4", "kalidrome.vrx"}));
    EXPECT_EQ(FilesIn(scratch_.PathOf("--frames=4")),
              (std::vector<std::string>{FrameName(0), FrameName(1)}));
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("--digests")).rfind("GIF89a", 0), 0u);

    run = Record({"--frames=2", "--video", "--run.mkv"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_GT(std::filesystem::file_size(scratch_.PathOf("--run.mkv")), 0u);
    std::filesystem::remove(scratch_.PathOf("--run.mkv"));

    run = Record({"-h"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout.rfind("Usage: kalidrome-record --frames=N [OPTION]...\n", 0), 0u);
    EXPECT_EQ(run.Stdout, Record({"--help"}).Stdout);
}

// A run that fails, whether a frame cannot be written or the mesh is malformed, leaves the
// digests and GIF of an earlier run as they were and no temporary file, and never touches an
// unrelated file that merely looks like a temporary one.
TEST_F(RecordTest, AFailedRunLeavesEarlierFilesAsTheyWere) {
    scratch_.WriteFile("digests.txt", "earlier digests\n");
    scratch_.WriteFile("run.gif", "earlier animation");
    scratch_.WriteFile("digests.txt.tmp", "an unrelated file");
    scratch_.WriteFile("run.gif.tmp", "another unrelated file");
    scratch_.MakeDirectory("frames/" + FrameName(2));
    const std::string mesh = support::ReadFile(scratch_.PathOf("kalidrome.vrx"));
    struct Case {
        std::string Name;
        std::vector<std::string> Arguments;
        std::string Mesh;
        bool WriteFailure;
    };
    const Case cases[] = {
        {"a frame cannot be written",
         {"--frames", "5", "--png", "frames", "--digests", "digests.txt", "--gif", "run.gif"},
         mesh,
         true},
        {"the mesh is cut short",
         {"--frames", "5", "--digests", "digests.txt", "--gif", "run.gif"},
         mesh.substr(0, mesh.size() / 2),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        scratch_.WriteFile("kalidrome.vrx", c.Mesh);
        const support::ProcessResult run = Record(c.Arguments);
        EXPECT_NE(run.ExitStatus, 0);
        if (c.WriteFailure) {
            EXPECT_EQ(run.ExitStatus, WriteFailureStatus) << run.Stderr;
        }
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("digests.txt")), "earlier digests\n");
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.gif")), "earlier animation");
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("digests.txt.tmp")), "an unrelated file");
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.gif.tmp")), "another unrelated file");
        EXPECT_EQ(FilesIn(scratch_.Path()),
                  (std::vector<std::string>{"digests.txt", "digests.txt.tmp", "frames",
                                            "kalidrome.vrx", "run.gif", "run.gif.tmp"}));
    }
}

// A device or a pipe is written directly, as the frames go: the digests can be piped.
TEST_F(RecordTest, DigestsGoStraightToStandardOutput) {
    ASSERT_EQ(Record({"--frames", "4", "--digests", "reference.txt"}).ExitStatus, 0);
    const support::ProcessResult run = Record({"--frames", "4", "--digests", "/dev/stdout"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, support::ReadFile(scratch_.PathOf("reference.txt")));
    EXPECT_EQ(FilesIn(scratch_.Path()),
              (std::vector<std::string>{"kalidrome.vrx", "reference.txt"}));
}

} // namespace
