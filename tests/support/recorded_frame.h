// Which of the recorder's frames a screen held still shows, the frame-rate figure and all.
#pragma once

#include "tests/support/png_reader.h"

#include <functional>
#include <optional>
#include <string>

namespace support {

// The frame rate's cells: 8x8 from (255, 182), up to the screen's right edge. Their figure
// depends on the run's clock; everything else on the frame's number alone.
constexpr int FrameRateLeft = 255;
constexpr int FrameRateTop = 182;
constexpr int OverlayCellSize = 8;

bool InFrameRate(int x, int y);

// The recorder's frames, from the shipped mesh, in folders under dir.
class Recorder {
public:
    explicit Recorder(const std::string& dir) : dir_(dir) {}

    // Frames first..first+count-1 at fps a second, as frame-NNNNN.png in folder.
    void Record(int count, const std::string& folder, int first = 0, int fps = 70) const;
    std::string FramePath(const std::string& folder, int n) const;

private:
    std::string dir_;
};

// How far the screen is from a frame: over the part outside the frame rate's cells (rateOnly
// false) or over those cells only (true), summed; *worst, where given, the largest single
// difference.
using FrameDistance = std::function<double(const IndexedPng& frame, bool rateOnly, double* worst)>;

// The frame the screen shows, as the recorder makes it: the one of frames 0..frames-1 nearest
// outside the frame rate's cells (number; the latest of those equally near), with the figure the
// run's clock gave it, which the recorder gives at a rate R whose whole seconds at that frame are
// the run's (its clock goes 1/R s a frame): the first rate, from the run's own rate outwards, whose
// figure is within tolerance everywhere, or else the nearest.
std::optional<IndexedPng> FindRecordedFrame(const Recorder& recorder, int frames,
                                            const FrameDistance& distance, double tolerance,
                                            int& number, int rate = 70);

} // namespace support
