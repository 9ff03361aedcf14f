// The recording frontend: the demo's own driver on a simulated clock, its frames kept as files.
#pragma once

#include "platform/pc/pc.h"

#include <cstdint>
#include <string>

namespace platform {

struct RecorderOptions {
    // The keyboard reports a keystroke waiting after frame Frames - 1, so exactly this many frames
    // run before the normal shut-down. At least 1.
    uint64_t Frames = 1;
    // Frames First .. Frames - 1 are kept; the earlier ones only run.
    uint64_t First = 0;
    // The simulated clock advances 1/FramesPerSecond s with every frame. At least 1.
    uint32_t FramesPerSecond = 70;
    // Each kept frame n as PngDirectory/frame-NNNNN.png; none when empty. The directory must exist.
    std::string PngDirectory;
    // One line "n digest" per kept frame, written as the frames go; none when empty.
    std::string DigestsPath;
    // The kept frames as one looping animated GIF; none when empty.
    std::string GifPath;
    // The digests and the GIF are written under temporary names beside these and take them at
    // the normal shut-down (also the one a stop signal leads to); a run that fails leaves any
    // earlier files of these names as they were.
};

// The exit status when a frame's file cannot be written: the recorder stops at once rather than
// lose a frame silently.
constexpr uint8_t RecorderWriteFailureStatus = 74;

// Makes the recorder the stand-in PC's frontend. The temporary digests and GIF files are created
// here; one that cannot be created ends the program with a one-line message on stderr and
// RecorderWriteFailureStatus.
void InstallRecorder(const RecorderOptions& options);

// The time of day the recorder's clock shows while frame n is drawn: 12:00:00.00 plus n/fps
// seconds, cut to whole hundredths, wrapping at midnight. Before the first frame it reads frame 0.
DosTime SimulatedTimeOfDay(uint64_t frame, uint32_t framesPerSecond);

} // namespace platform
