// --video-size for video sites: 16:9 and any even size, the 4:3 picture as large as fits, centred
// on black with square samples, each file decoded back by FFmpeg's own programs and compared with
// the exact frames.
#include "tests/support/png_reader.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RecordVideoSizeTest = support::RecorderScratch;

int Distance(const uint8_t* a, const std::array<double, 3>& b) {
    return static_cast<int>(
        std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) + 0.5);
}

// The exact frame's colour over the area of picture sample (x, y), the picture being width x
// height: each screen pixel weighed by the part of the sample it covers.
std::array<double, 3> AreaMean(const support::IndexedPng& png, int width, int height, int x,
                               int y) {
    std::array<double, 3> sum{};
    const double left = x * 320.0 / width, right = (x + 1) * 320.0 / width;
    const double top = y * 200.0 / height, bottom = (y + 1) * 200.0 / height;
    for (int row = static_cast<int>(top); row < bottom && row < 200; ++row) {
        const double h = std::min<double>(row + 1, bottom) - std::max<double>(row, top);
        for (int column = static_cast<int>(left); column < right && column < 320; ++column) {
            const double w = std::min<double>(column + 1, right) - std::max<double>(column, left);
            const std::array<uint8_t, 3>& c = png.Palette[png.At(column, row)];
            for (int k = 0; k < 3; ++k) {
                sum[static_cast<size_t>(k)] += w * h * c[static_cast<size_t>(k)];
            }
        }
    }
    const double area = (right - left) * (bottom - top);
    for (double& s : sum) {
        s /= area;
    }
    return sum;
}

// Frames 195 .. 199 show "Kalidrome" typed out with its cursor. For each size: the stream's size
// and square samples; the black around the picture; inside, every sample close to the exact
// frame's colour over its area (so the picture is in its place and at 4:3: a picture shifted or
// stretched by even a few samples would differ along every edge of the mesh); and each caption
// pixel's centre nearer its own colour than the other one, stroke or black ground.
TEST_F(RecordVideoSizeTest, SixteenByNineAndOtherSizesHoldTheFourByThreePictureCentredOnBlack) {
    struct Case {
        std::string File;
        int Width;
        int Height;
        // Where the 4:3 picture lies.
        int X;
        int Y;
        int PictureWidth;
        int PictureHeight;
        // The share of the picture's samples (in hundredths of a percent) allowed more than 24
        // levels off, all along the edges between screen pixels of different colours: more
        // where each screen pixel is fewer samples wide.
        int FarShare;
    };
    const Case cases[] = {
        {"hd.mp4", 1920, 1080, 240, 0, 1440, 1080, 100},
        {"hd.webm", 1280, 720, 160, 0, 960, 720, 100},
        {"square.mp4", 1000, 1000, 0, 124, 1000, 750, 100},
        {"blocks.webm", 1920, 1200, 160, 0, 1600, 1200, 100},
        {"vga.mp4", 640, 480, 0, 0, 640, 480, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        ASSERT_EQ(3 * c.PictureWidth, 4 * c.PictureHeight) << "the case's own picture is 4:3";
        const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
        const std::string directory = "frames-" + c.File;
        const support::ProcessResult run =
            Record({"--frames", "200", "--first", "195", "--png", directory, "--video", c.File,
                    "--video-size", size});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        support::VideoStream stream;
        std::string error;
        ASSERT_TRUE(support::ProbeVideo(scratch_.PathOf(c.File), stream, &error)) << error;
        EXPECT_EQ(stream.Width, c.Width);
        EXPECT_EQ(stream.Height, c.Height);
        EXPECT_EQ(stream.SampleAspect, "1:1");
        EXPECT_EQ(stream.FrameRate, "70/1");
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_TRUE(
            support::DecodeVideo(scratch_.PathOf(c.File), c.Width, c.Height, frames, &error))
            << error;
        ASSERT_EQ(frames.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const support::IndexedPng png = Frame(directory, 195 + i);
            const std::vector<uint8_t>& picture = frames[static_cast<size_t>(i)];
            const auto at = [&](int x, int y) {
                return &picture[(static_cast<size_t>(y) * static_cast<size_t>(c.Width) +
                                 static_cast<size_t>(x)) *
                                3];
            };
            int64_t borderTotal = 0;
            int64_t borderCount = 0;
            int borderFar = 0;
            int64_t total = 0;
            int far = 0;
            for (int y = 0; y < c.Height; ++y) {
                for (int x = 0; x < c.Width; ++x) {
                    const bool inside = x >= c.X && x < c.X + c.PictureWidth && y >= c.Y &&
                                        y < c.Y + c.PictureHeight;
                    if (!inside) {
                        const int d = Distance(at(x, y), {0, 0, 0});
                        borderTotal += d;
                        borderFar += d > 24;
                        ++borderCount;
                        continue;
                    }
                    const int d = Distance(
                        at(x, y), AreaMean(png, c.PictureWidth, c.PictureHeight, x - c.X, y - c.Y));
                    total += d;
                    far += d > 24;
                }
            }
            if (borderCount > 0) {
                EXPECT_LT(static_cast<double>(borderTotal) / static_cast<double>(borderCount), 0.5);
                EXPECT_EQ(borderFar, 0);
            }
            const int64_t area = int64_t{c.PictureWidth} * c.PictureHeight;
            EXPECT_LT(static_cast<double>(total) / static_cast<double>(area), 2.0);
            EXPECT_LT(far, area * c.FarShare / 10000);

            // The caption's cells: columns 1 .. 80, rows 1 .. 8, text of one colour against the
            // black ground.
            const std::array<uint8_t, 3> black = png.Palette[0];
            std::array<uint8_t, 3> ink = black;
            for (int y = 1; y <= 8 && ink == black; ++y) {
                for (int x = 1; x <= 80 && ink == black; ++x) {
                    ink = png.Palette[png.At(x, y)];
                }
            }
            const std::array<double, 3> inkColour{double(ink[0]), double(ink[1]), double(ink[2])};
            int strokes = 0;
            for (int y = 1; y <= 8; ++y) {
                for (int x = 1; x <= 80; ++x) {
                    const std::array<uint8_t, 3>& exact = png.Palette[png.At(x, y)];
                    const std::array<double, 3> exactColour{double(exact[0]), double(exact[1]),
                                                            double(exact[2])};
                    const std::array<double, 3> blackColour{double(black[0]), double(black[1]),
                                                            double(black[2])};
                    const int cx = c.X + static_cast<int>((x + 0.5) * c.PictureWidth / 320);
                    const int cy = c.Y + static_cast<int>((y + 0.5) * c.PictureHeight / 200);
                    const uint8_t* centre = at(cx, cy);
                    if (exact != black) {
                        ++strokes;
                        EXPECT_LT(Distance(centre, exactColour), Distance(centre, blackColour))
                            << "stroke at " << x << "," << y;
                    } else {
                        EXPECT_LT(Distance(centre, blackColour), Distance(centre, inkColour))
                            << "ground at " << x << "," << y;
                    }
                }
            }
            EXPECT_GT(strokes, 100) << "the caption is on show";
        }
    }
}

} // namespace
