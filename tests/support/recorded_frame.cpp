// Which of the recorder's frames a screen held still shows, the frame-rate figure and all.
#include "tests/support/recorded_frame.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

namespace support {

// Finds a screen's frame in two searches over files that the recorder writes. FindRecordedFrame
// first records the run once and takes the frame nearest by the caller's distance, then records
// that frame again at other rates until the distance's worst value is within the tolerance.
// InFrameRate tells which pixels belong to the figure, a strip one overlay cell high that runs
// from its left edge without a right limit.
bool InFrameRate(int x, int y) {
    return x >= FrameRateLeft && y >= FrameRateTop && y < FrameRateTop + OverlayCellSize;
}

void Recorder::Record(int count, const std::string& folder, int first, int fps) const {
    ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record",
                    "--frames",
                    std::to_string(count),
                    "--first",
                    std::to_string(first),
                    "--fps",
                    std::to_string(fps),
                    "--png",
                    folder,
                    "--quiet"};
    // The folder given to the recorder is relative to this, as FramePath assumes.
    options.WorkingDirectory = dir_;
    const ProcessResult r = RunProcess(options);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
}

std::string Recorder::FramePath(const std::string& folder, int n) const {
    char name[32];
    // Frame 7 becomes /frame-00007.png.
    std::snprintf(name, sizeof name, "/frame-%05d.png", n);
    return dir_ + "/" + folder + name;
}

std::optional<IndexedPng> FindRecordedFrame(const Recorder& recorder, int frames,
                                            const FrameDistance& distance, double tolerance,
                                            int& number, int rate) {
    recorder.Record(frames, "frames");
    double best = 1e300;
    number = -1;
    IndexedPng frame;
    for (int n = 0; n < frames; ++n) {
        EXPECT_TRUE(ReadIndexedPng(recorder.FramePath("frames", n), frame));
        const double d = distance(frame, false, nullptr);
        // Of frames equally near (where little of the screen is judged), the latest.
        if (d <= best) {
            best = d;
            number = n;
        }
    }
    // Holds when there were no frames to compare.
    if (number < 0) {
        return std::nullopt;
    }
    // The rates in order from the run's own, each for the whole seconds it gives.
    std::set<int> seconds;
    std::vector<int> rates;
    for (int step = 0; step <= 2 * (number + rate) + 2; ++step) {
        // Alternates outwards: for a rate of 60 the steps give 60, 59, 61, 58, 62.
        const int r = step % 2 == 0 ? rate + step / 2 : rate - (step + 1) / 2;
        // Rates that give the same whole seconds are tried once: for frame 100, rates 60 and 59
        // both give 1, so 59 is skipped, and 50 is the first to give 2. The test for r >= 1 also
        // keeps the division from zero.
        if (r >= 1 && seconds.insert(number / r).second) {
            rates.push_back(r);
        }
    }
    best = 1e300;
    IndexedPng closest;
    for (int r : rates) {
        const std::string folder = "rate-" + std::to_string(r);
        recorder.Record(number + 1, folder, number, r);
        EXPECT_TRUE(ReadIndexedPng(recorder.FramePath(folder, number), frame));
        double worst = 0;
        const double d = distance(frame, true, &worst);
        if (d < best) {
            best = d;
            closest = frame;
        }
        // Ends the search early; if no rate gets this near, the closest frame is returned all the
        // same.
        if (worst <= tolerance) {
            break;
        }
    }
    return closest;
}

} // namespace support
