// kalidrome-record --video as a user meets it: each file decoded back by FFmpeg's own programs,
// the lossless one to the exact colours, the others close to them; the same bytes on every run;
// whole files or none when the run is cut short or the disk is full.
#include "tests/support/background_process.h"
#include "tests/support/digest_list.h"
#include "tests/support/gif_reader.h"
#include "tests/support/png_phys_chunk.h"
#include "tests/support/png_reader.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int UsageStatus = 2;
constexpr int WriteFailureStatus = 74;

using support::FrameName;

// BT.709 luma of an eight-bit colour, in eight bits.
int Luma(const uint8_t* rgb) {
    return (2126 * rgb[0] + 7152 * rgb[1] + 722 * rgb[2] + 5000) / 10000;
}

int Distance(const uint8_t* a, const std::array<uint8_t, 3>& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

using support::FilesIn;

using RecordVideoTest = support::RecorderScratch;

TEST_F(RecordVideoTest, EachFormatHoldsTheKeptFramesAtTheExactRateAndShape) {
    struct Case {
        std::vector<std::string> Arguments;
        std::string File;
        std::string Codec;
        int Width;
        int Height;
        std::string SampleAspect;
        std::string Rate;
    };
    const Case cases[] = {
        {{"--frames", "9", "--first", "4"}, "run.mp4", "h264", 1600, 1200, "1:1", "70/1"},
        {{"--frames", "9", "--first", "4"}, "run.webm", "vp9", 1600, 1200, "1:1", "70/1"},
        {{"--frames", "9", "--first", "4"}, "run.mkv", "ffv1", 320, 200, "5:6", "70/1"},
        {{"--frames=9", "--first=4", "--fps=35", "--video-size=1280x1000"},
         "small.MP4",
         "h264",
         1280,
         1000,
         "25:24",
         "35/1"},
        {{"--frames", "9", "--first", "4", "--fps", "60"},
         "sixty.mkv",
         "ffv1",
         320,
         200,
         "5:6",
         "60/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<std::string> arguments = c.Arguments;
        arguments.insert(arguments.end(), {"--video", c.File});
        const support::ProcessResult run = Record(arguments);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        support::VideoStream stream;
        std::string error;
        ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf(c.File), stream, &error)) << error;
        EXPECT_EQ(stream.Codec, c.Codec);
        EXPECT_EQ(stream.Width, c.Width);
        EXPECT_EQ(stream.Height, c.Height);
        EXPECT_EQ(stream.SampleAspect, c.SampleAspect);
        EXPECT_EQ(stream.FrameRate, c.Rate);
        EXPECT_EQ(stream.AverageRate, c.Rate);
        EXPECT_EQ(stream.DecodedFrames, 5) << "frames 4 .. 8";
    }
}

// FFV1 is lossless and the file holds the DAC's colours widened to eight bits, so every decoded
// pixel is exactly the colour the PNG of its frame gives its index.
TEST_F(RecordVideoTest, TheMkvDecodesToTheExactColoursOfEveryFrame) {
    const support::ProcessResult run =
        Record({"--frames", "8", "--first", "3", "--png", "frames", "--video", "exact.mkv"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
    ASSERT_TRUE(support::DecodeVideo(scratch_.PathOf("exact.mkv"), 320, 200, frames, &error))
        << error;
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const support::IndexedPng png = Frame("frames", i + 3);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t* decoded = &frames[static_cast<size_t>(i)][(y * 320 + x) * 3u];
                wrong += Distance(decoded, png.Palette[png.At(x, y)]) != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// H.264 and VP9 lose a little, but each 5x6 block stays close to its colour, and the caption's
// one-pixel strokes stay where they are: each caption pixel's block centre is nearer the colour
// the exact frame has there than the other one.
TEST_F(RecordVideoTest, Mp4AndWebmStayCloseToTheExactPictureWithTheCaptionReadable) {
    // Frames 195 .. 199 show "Kalidrome" typed out with its cursor.
    for (const std::string file : {"close.mp4", "close.webm"}) {
        SCOPED_TRACE(file);
        const std::string directory = "frames-" + file;
        const support::ProcessResult run =
            Record({"--frames", "200", "--first", "195", "--png", directory, "--video", file});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        std::vector<std::vector<uint8_t>> frames;
        std::string error;
        ASSERT_TRUE(support::DecodeVideo(scratch_.PathOf(file), 1600, 1200, frames, &error))
            << error;
        ASSERT_EQ(frames.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const support::IndexedPng png = Frame(directory, 195 + i);
            const std::vector<uint8_t>& picture = frames[static_cast<size_t>(i)];
            // The largest difference of the three components, over every pixel.
            int64_t total = 0;
            int far = 0;
            for (int y = 0; y < 1200; ++y) {
                for (int x = 0; x < 1600; ++x) {
                    const int d = Distance(&picture[(static_cast<size_t>(y) * 1600 + x) * 3],
                                           png.Palette[png.At(x / 5, y / 6)]);
                    total += d;
                    far += d > 24;
                }
            }
            const double mean = static_cast<double>(total) / (1600.0 * 1200.0);
            // Measured with these settings: a mean of 0.9 to 1.3 levels, and 0.25% to 0.45% of
            // the pixels more than 24 levels off, all along the edges of blocks of different
            // colours, where a chroma sample straddles two.
            EXPECT_LT(mean, 2.0);
            EXPECT_LT(far, 1600 * 1200 / 100);

            // The caption's cells: columns 1 .. 80, rows 1 .. 8, text against the black ground.
            const std::array<uint8_t, 3> black = png.Palette[0];
            int strokes = 0;
            for (int y = 1; y <= 8; ++y) {
                for (int x = 1; x <= 80; ++x) {
                    const std::array<uint8_t, 3> exact = png.Palette[png.At(x, y)];
                    const bool stroke = exact != black;
                    strokes += stroke;
                    const uint8_t* centre =
                        &picture[(static_cast<size_t>(y * 6 + 3) * 1600 + x * 5 + 2) * 3];
                    if (stroke) {
                        EXPECT_LT(Distance(centre, exact), Distance(centre, black))
                            << "stroke at " << x << "," << y;
                    } else {
                        EXPECT_LE(Luma(centre), 24) << "ground at " << x << "," << y;
                    }
                }
            }
            EXPECT_GT(strokes, 100) << "the caption is on show";
        }
    }
}

// Each container holds its fastest rate exactly: every frame n at n/R s, to the container's unit
// (whole milliseconds in Matroska and WebM), no two frames at one time, and the stream's rate R.
// A faster rate is refused before any frame, with the limit named, rather than written with
// repeated timestamps or another rate.
TEST_F(RecordVideoTest, EachContainerHoldsItsFastestRateExactlyAndRefusesAFasterOne) {
    struct Accepted {
        std::string File;
        int64_t Rate;
    };
    const Accepted accepted[] = {
        {"fast.mkv", 1000}, {"fast.webm", 1000}, {"fast.mp4", 2147483647}, {"odd.mkv", 997}};
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(c.File);
        const support::ProcessResult run =
            Record({"--frames", "6", "--fps", std::to_string(c.Rate), "--video", c.File});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        support::VideoStream stream;
        std::string error;
        ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf(c.File), stream, &error)) << error;
        EXPECT_EQ(stream.FrameRate, std::to_string(c.Rate) + "/1");
        EXPECT_EQ(stream.DecodedFrames, 6);
        support::PacketTimes times;
        ASSERT_TRUE(support::ProbePacketTimes(scratch_.PathOf(c.File), times, &error)) << error;
        std::vector<int64_t> sorted = times.Times;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted.size(), 6u);
        const int64_t unit = times.TimeBaseNumerator;
        const int64_t perSecond = times.TimeBaseDenominator;
        for (int64_t n = 0; n < 6; ++n) {
            SCOPED_TRACE(n);
            // |t_n - n/R| <= half the container's unit: |pts * unit * R - n * perSecond| * 2
            // <= unit * R, in whole numbers (small enough here for 64 bits).
            const int64_t off = sorted[static_cast<size_t>(n)] * unit * c.Rate - n * perSecond;
            EXPECT_LE(2 * std::abs(off), unit * c.Rate)
                << "frame at " << sorted[static_cast<size_t>(n)] << " * " << unit << "/"
                << perSecond << " s";
            if (n > 0) {
                EXPECT_LT(sorted[static_cast<size_t>(n - 1)], sorted[static_cast<size_t>(n)]);
            }
        }
    }

    struct Refused {
        std::string File;
        std::string Rate;
        std::string Limit;
    };
    const Refused refused[] = {
        {"over.mkv", "1001", "at most 1000 frames a second"},
        {"over.webm", "65535", "at most 1000 frames a second"},
        {"over.MKV", "4294967295", "at most 1000 frames a second"},
        {"over.webm", "2147483648", "at most 1000 frames a second"},
        {"over.mp4", "2147483648", "at most 2147483647 frames a second"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.File + " at " + c.Rate);
        const support::ProcessResult run =
            Record({"--frames", "3", "--png", "frames", "--fps", c.Rate, "--video", c.File});
        EXPECT_EQ(run.ExitStatus, UsageStatus) << run.Stderr;
        EXPECT_NE(run.Stderr.find(c.Limit), std::string::npos) << run.Stderr;
        EXPECT_NE(run.Stderr.find("\nUsage: kalidrome-record "), std::string::npos) << run.Stderr;
        EXPECT_FALSE(std::filesystem::exists(scratch_.PathOf("frames")));
        EXPECT_FALSE(std::filesystem::exists(scratch_.PathOf(c.File)));
    }
    // The clock alone, or a GIF, still runs at any rate the option takes.
    EXPECT_EQ(Record({"--frames", "2", "--fps", "4294967295", "--digests", "d.txt"}).ExitStatus, 0);
}

// The same command writes the same bytes: no dates, random identifiers or thread timing in them.
TEST_F(RecordVideoTest, TwoRunsOfOneCommandWriteTheSameBytes) {
    for (const std::string extension : {".mp4", ".webm", ".mkv"}) {
        SCOPED_TRACE(extension);
        std::string first;
        for (const std::string name : {"first", "second"}) {
            const support::ProcessResult run =
                Record({"--frames", "40", "--first", "20", "--video", name + extension});
            ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
            const std::string bytes = support::ReadFile(scratch_.PathOf(name + extension));
            ASSERT_GT(bytes.size(), 1000u);
            if (first.empty()) {
                first = bytes;
            } else {
                EXPECT_TRUE(bytes == first) << "the two files differ";
            }
        }
    }
}

// A video that cannot be written, for a full disk or the file-size limit, stops the run at once
// with 74 and leaves no file, neither a partial one nor a temporary one.
TEST_F(RecordVideoTest, AFullDiskEndsWith74AndLeavesNoFile) {
    for (const std::string extension : {".mp4", ".webm", ".mkv"}) {
        SCOPED_TRACE(extension);
        const support::ProcessResult run = RecordThroughShell(
            "trap '' XFSZ; ulimit -f 16; exec \"$0\" --frames 300 --video run" + extension);
        EXPECT_EQ(run.ExitStatus, WriteFailureStatus);
        EXPECT_NE(run.Stderr.find("cannot write run" + extension), std::string::npos) << run.Stderr;
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_EQ(FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});
    }
    // A link to the device that is always full: the video is written straight to it.
    ASSERT_EQ(symlink("/dev/full", scratch_.PathOf("full.mkv").c_str()), 0);
    const support::ProcessResult full = Record({"--frames", "30", "--video", "full.mkv"});
    EXPECT_EQ(full.ExitStatus, WriteFailureStatus) << full.Stderr;
    EXPECT_NE(full.Stderr.find("No space left on device"), std::string::npos) << full.Stderr;
}

// Through a link to standard output, a pipe here, each kind is written as a stream that cannot
// seek back: the MP4 in fragments that carry their own index.
TEST_F(RecordVideoTest, AVideoCanGoDownAPipe) {
    for (const std::string extension : {".mp4", ".webm", ".mkv"}) {
        SCOPED_TRACE(extension);
        const std::string link = "out" + extension;
        ASSERT_EQ(symlink("/dev/stdout", scratch_.PathOf(link).c_str()), 0);
        const support::ProcessResult run =
            Record({"--frames", "12", "--first", "2", "--video", link});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::string copy = scratch_.WriteFile("piped" + extension, run.Stdout);
        support::VideoStream stream;
        std::string error;
        ASSERT_TRUE(support::ProbeVideo(copy, stream, &error)) << error;
        EXPECT_EQ(stream.DecodedFrames, 10);
        EXPECT_EQ(stream.FrameRate, "70/1");
    }
}

// A video's reader that goes away ends the run as its SIGPIPE does, as for the digests: 128 + the
// signal, nothing on stderr, the other files published with the frames so far. Before, the
// failed write of the video ended the run with 74, "Broken pipe", and the digests were lost.
TEST_F(RecordVideoTest, AVideoReaderThatGoesAwayEndsTheRunAsItsSignalDoes) {
    for (const std::string extension : {".mkv", ".mp4", ".webm"}) {
        SCOPED_TRACE(extension);
        const std::string link = "out" + extension;
        ASSERT_EQ(symlink("/dev/stdout", scratch_.PathOf(link).c_str()), 0);
        const support::ProcessResult run = RecordThroughShell(
            "\"$0\" --frames 100000000 --video " + link +
            " --digests run.txt | head -c 1000 >first; echo ${PIPESTATUS[0]} >status.txt");
        ASSERT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("status.txt")),
                  std::to_string(128 + SIGPIPE) + "\n");
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("first")).size(), 1000u);
        std::vector<uint64_t> digests;
        std::string error;
        ASSERT_TRUE(support::ParseDigestList(support::ReadFile(scratch_.PathOf("run.txt")), digests,
                                             &error))
            << error;
        EXPECT_GT(digests.size(), 0u) << "the list is published whole";
        ASSERT_EQ(unlink(scratch_.PathOf(link).c_str()), 0);
    }
}

// A bad name or size is a usage error found before any frame is computed: no PNG, no file.
TEST_F(RecordVideoTest, ABadVideoNameOrSizeIsAUsageErrorBeforeAnyFrame) {
    const std::vector<std::vector<std::string>> cases = {
        {"--video", "run.avi"},
        {"--video", "run"},
        {"--video", "mp4"},
        {"--video", "dir.mp4/run"},
        {"--video", "run.mp4", "--video-size", "1600x1201"},
        {"--video", "run.mp4", "--video-size", "640x481"},
        {"--video", "run.mp4", "--video-size", "320x200"},
        {"--video", "run.mp4", "--video-size", "318x800"},
        {"--video", "run.mp4", "--video-size", "3520x2600"},
        {"--video", "run.mp4", "--video-size", "1600"},
        {"--video", "run.mp4", "--video-size", "-1600x1200"},
        {"--video", "run.mp4", "--video-size", "1600x1200x1"},
        {"--video", "run.webm", "--video-size="},
        {"--png-size", "640x400"},
        {"--gif-size", "1600X1200"},
    };
    for (const std::vector<std::string>& extra : cases) {
        std::vector<std::string> arguments = {"--frames", "3", "--png", "frames"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra.back());
        const support::ProcessResult run = Record(arguments);
        EXPECT_EQ(run.ExitStatus, UsageStatus);
        EXPECT_NE(run.Stderr.find("\nUsage: kalidrome-record "), std::string::npos) << run.Stderr;
        EXPECT_FALSE(std::filesystem::exists(scratch_.PathOf("frames")));
    }
}

// 1600x1200 pictures: every pixel a 5x6 block of the same index, the palette the DAC's, no pHYs
// chunk for the GIF's or PNG's viewers to honour or ignore.
TEST_F(RecordVideoTest, PicturesAt1600x1200AreTheScreenIn5x6Blocks) {
    ASSERT_EQ(Record({"--frames", "4", "--first", "2", "--png", "small"}).ExitStatus, 0);
    const support::ProcessResult run =
        Record({"--frames", "4", "--first", "2", "--png", "large", "--png-size", "1600x1200",
                "--gif", "large.gif", "--gif-size=1600x1200"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    support::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(support::ReadGif(scratch_.PathOf("large.gif"), gif, &error)) << error;
    EXPECT_EQ(gif.Width, 1600);
    EXPECT_EQ(gif.Height, 1200);
    EXPECT_EQ(gif.AspectByte, 0);
    ASSERT_EQ(gif.Frames.size(), 2u);
    const std::vector<std::vector<uint8_t>> screens = support::ComposeFrames(gif);
    for (int n = 2; n < 4; ++n) {
        SCOPED_TRACE(n);
        const support::IndexedPng small = Frame("small", n);
        const support::IndexedPng large = Frame("large", n);
        ASSERT_EQ(large.Width, 1600);
        ASSERT_EQ(large.Height, 1200);
        EXPECT_EQ(large.Palette, small.Palette);
        support::PngPixelAspect aspect;
        ASSERT_TRUE(support::ReadPngPixelAspect(scratch_.PathOf("large/" + FrameName(n)), aspect));
        EXPECT_FALSE(aspect.Present);
        int wrongPng = 0;
        int wrongGif = 0;
        for (int y = 0; y < 1200; ++y) {
            for (int x = 0; x < 1600; ++x) {
                const uint8_t exact = small.At(x / 5, y / 6);
                wrongPng += large.At(x, y) != exact;
                wrongGif +=
                    screens[static_cast<size_t>(n - 2)][static_cast<size_t>(y) * 1600 + x] != exact;
            }
        }
        EXPECT_EQ(wrongPng, 0);
        EXPECT_EQ(wrongGif, 0);
    }
}

} // namespace
