// Writing the recorder's frames as a video: H.264 in MP4, VP9 in WebM, lossless FFV1 in Matroska.
#pragma once

#include "platform/formats/staged_file.h"
#include "platform/pc/screen.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct VideoEncoder;
struct VideoEncoderCalls;

enum class VideoFormat {
    Mp4,  // H.264, scaled to VideoSize, for every player and site
    WebM, // VP9, scaled to VideoSize, for the web
    Mkv,  // FFV1 at 320x200 with a 5:6 sample aspect ratio, decoding to the exact DAC colours
};

// The format that a file name asks for by its extension (.mp4, .webm, .mkv, in any case).
std::optional<VideoFormat> VideoFormatOfName(std::string_view path);

// The picture size of an MP4 or WebM, and where the screen lies in it (PlacePicture).
struct VideoSize {
    int Width = 1600;
    int Height = 1200;
    friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// The largest picture a video may have: 3840 wide for 2160p, 2400 tall for 3200x2400; beyond it
// the encoders slow to a crawl for nothing.
constexpr VideoSize LargestVideoSize{3840, 2400};
// The smallest: a 4:3 picture of at least 320x240, so no screen pixel is narrower than a sample.
constexpr VideoSize SmallestVideoSize{320, 240};

// Reads "WxH": W and H even (4:2:0 halves both), from SmallestVideoSize to LargestVideoSize, as
// 1600x1200, 1280x720 or 1920x1080. False, with the reason in *error, otherwise.
bool ParseVideoSize(std::string_view text, VideoSize& size, std::string* error);

// Where the screen lies in a video picture, and how it is scaled there.
enum class VideoScaling {
    // Each screen pixel a block of whole samples, Width/320 x Height/200.
    WholeBlocks,
    // Each sample the screen's colours in the proportions of its area that each pixel covers:
    // the screen drawn in whole blocks at the next multiple up, then averaged exactly down.
    Sharp,
};
struct VideoPlacement {
    int X = 0;
    int Y = 0;
    int Width = 1600;
    int Height = 1200;
    VideoScaling Scaling = VideoScaling::WholeBlocks;
};

// A size of whole blocks within 5% of 4:3 (1280x1000, 1600x1200, 1920x1400, ... 3200x2400) is
// filled with blocks and marked with the sample aspect ratio that makes it exactly 4:3, as it
// always was. Every other size has square samples and the 4:3 picture as large as fits, centred
// on black at even offsets, in whole blocks where that picture is a multiple of 1600x1200 and
// sharp otherwise.
VideoPlacement PlacePicture(VideoSize size);

// The fastest rate a container can time exactly, frame after frame. Matroska and WebM count time
// in whole milliseconds, so above 1000 frames a second two frames would share a timestamp; an MP4's
// clock ticks R times a second in a 31-bit count, so it holds any rate up to 2147483647.
uint32_t FastestVideoRate(VideoFormat format);

// The shape of one sample of a picture of this size: for a size PlacePicture fills with blocks,
// the ratio that makes it show at exactly 4:3 (1:1 for 1600x1200 and its multiples); 1:1 for
// every other size. As numerator and denominator.
struct AspectRatio {
    int Numerator;
    int Denominator;
};
AspectRatio FourByThreeSampleAspect(VideoSize size);

// A constant-rate video of the screen, frame after frame, made by the video module
// (video_module.h), which Open loads on first use. The encoders are fixed in their
// settings and threads and the container written bit-exact (no dates, no random identifiers), so
// one command gives the same bytes on every run of one build. The file appears under its name only
// once Finish succeeds; until then it is written without a name (or under a temporary one) and
// Discard removes it.
class VideoRecording {
public:
    VideoRecording();
    VideoRecording(const VideoRecording&) = delete;
    VideoRecording& operator=(const VideoRecording&) = delete;
    ~VideoRecording();

    // Each call returns false, with the reason in *error, when the file cannot be written; the
    // recording is then discarded. A path that is a named pipe waits for its reader, asking stop,
    // as OpenStagedFile does.
    bool Open(const std::string& path, VideoFormat format, VideoSize size, uint32_t framesPerSecond,
              std::string* error, StopAsked stop = nullptr);
    bool AddFrame(const uint8_t* pixels, const DacPalette& palette, std::string* error);
    bool Finish(std::string* error);

    // Abandons an unfinished recording and removes its file. Safe to call at any time.
    void Discard();

    // From a successful Open until Finish or a failure discards it.
    bool IsOpen() const {
        return encoder_ != nullptr;
    }

    // Whether a write failed because a pipe's reader had stopped reading and a stop was asked.
    bool WritingWasStopped() const {
        return platform::WritingWasStopped(file_);
    }

    // Whether a write failed because a pipe's reader had gone (EPIPE, which SIGPIPE reports).
    bool ReaderHasGone() const {
        return streamErrno_ == EPIPE;
    }

private:
    // The module's sink for a video written as it goes: the staged file's stream.
    static bool WriteToStream(void* context, const uint8_t* bytes, size_t size);
    void TellFailure(const char* moduleReason, std::string* error) const;

    const VideoEncoderCalls* calls_ = nullptr;
    VideoEncoder* encoder_ = nullptr;
    StagedFile file_;
    // What the stream's writer last failed with; 0 while it has not.
    int streamErrno_ = 0;
};

} // namespace platform
