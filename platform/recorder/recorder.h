// The recording frontend: the demo's own driver on a simulated clock, its frames kept as files.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/formats/video_file.h"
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
    // Each kept frame n as PngDirectory/frame-NNNNN.png; none when empty. The directory and its
    // parents are made when the mesh has loaded and the display switches to mode 13h.
    std::string PngDirectory;
    // Vga: 320x200 marked 5:6; Blocks: 1600x1200, each pixel 5x6. The same choice for the GIF.
    PixelAspect PngAspect = PixelAspect::Vga;
    // One line "n digest" per kept frame, written as the frames go; none when empty.
    std::string DigestsPath;
    // The kept frames as one looping animated GIF; none when empty.
    std::string GifPath;
    PixelAspect GifAspect = PixelAspect::Vga;
    // The kept frames as one video at FramesPerSecond, its format chosen by the name's extension;
    // none when empty. VideoSize applies to the MP4 and the WebM.
    std::string VideoPath;
    VideoFormat Video = VideoFormat::Mkv;
    platform::VideoSize VideoPictureSize;
    // No progress line on stderr, even where it is a terminal.
    bool Quiet = false;
    // The digests, the GIF and the video are written without a name and take theirs at the
    // normal shut-down (also the one a stop signal leads to); a run that fails, or ends before
    // its first kept frame, leaves any earlier files of these names as they were.
};

// The name of kept frame n inside the PNG folder: frame-NNNNN.png, at least five digits.
std::string PngFrameName(uint64_t frame);

// The exit status when a frame's file cannot be written: the recorder stops at once rather than
// lose a frame silently.
constexpr uint8_t RecorderWriteFailureStatus = 74;

// Makes the recorder the stand-in PC's frontend. Its files are created once the mesh has loaded,
// when the driver switches to mode 13h: the PNGs' folder first, then the digests, the GIF and the
// video, which may lie inside it. One that cannot be created ends the program with a one-line
// message on stderr and RecorderWriteFailureStatus.
void InstallRecorder(const RecorderOptions& options);

} // namespace platform
