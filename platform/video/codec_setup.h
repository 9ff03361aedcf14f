// One encoder of the video module set up as the recorder's videos want it, and the pictures it
// is fed, shared by the whole-file encoder and the parallel segments.
#pragma once

#include "platform/formats/video_module.h"
#include "platform/video/video_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <string>

namespace platform {

// FFmpeg's container and encoder names for a format.
struct EncoderChoice {
    const char* Container;
    const char* Codec;
};
EncoderChoice ChoiceFor(VideoFormat format);

// FFmpeg's words for an error code.
std::string AvError(int code);

// Puts text into *error when the caller asked for a reason.
void SetError(std::string* error, const std::string& text);

// The encoder for the settings, opened with its fixed options and threads; null, with the reason
// in *error, when FFmpeg lacks it or refuses them. globalHeader: the container wants the stream's
// headers once, outside the packets.
AVCodecContext* OpenVideoCodec(const VideoEncoderSettings& settings, bool globalHeader,
                               std::string* error);

// The key-frame interval of the settings' format and rate, in frames: a second for FFV1, two for
// H.264 and VP9, and never more than int holds.
int KeyInterval(const VideoEncoderSettings& settings);

// Paints screens into frames of the encoder's size and format, keeping the palette's converted
// colours and the sharp scaling's tables between frames.
class FramePainter {
public:
    explicit FramePainter(const VideoEncoderSettings& settings);
    void Paint(const uint8_t* pixels, const DacPalette& palette, AVFrame* frame);

private:
    VideoFormat format_;
    VideoPlacement placement_;
    LumaChromaPalette colours_;
    std::unique_ptr<SharpPicture> sharp_;
};

} // namespace platform
