// The video module: the recorder's frames encoded with FFmpeg's libraries, H.264 and VP9 from the
// screen in whole blocks, FFV1 from its exact colours.
#include "platform/formats/video_module.h"
#include "platform/video/codec_setup.h"
#include "platform/video/paint_ahead.h"
#include "platform/video/segments.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/prctl.h>

namespace platform {

namespace {

// The bytes AVIO hands its writer: constant from FFmpeg 6.1 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioBytes = const uint8_t*;
#else
using AvioBytes = uint8_t*;
#endif

// How much AVIO gathers before it hands the bytes to the program's writer.
constexpr int SinkBufferBytes = 64 * 1024;

int WriteToSink(void* opaque, AvioBytes bytes, int size) {
    const auto* sink = static_cast<const VideoSink*>(opaque);
    if (size <= 0) {
        return 0;
    }
    // The program's writer says only whether every byte went; the reason, a stop or a failure,
    // is its own to tell.
    return sink->Write(sink->Context, bytes, static_cast<size_t>(size)) ? size : AVERROR(EIO);
}

} // namespace

// Everything FFmpeg holds for one recording, released in the right order.
struct VideoEncoder {
    ~VideoEncoder() {
        Segments.reset();
        Paints.reset();
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        if (Output != nullptr) {
            if (Sink.Write != nullptr) {
                // The program's writer's context: its buffer is AVIO's, its sink the program's.
                if (Output->pb != nullptr) {
                    av_freep(&Output->pb->buffer);
                }
                avio_context_free(&Output->pb);
            } else {
                avio_closep(&Output->pb);
            }
            avformat_free_context(Output);
        }
    }

    bool Open(const std::string& url, const VideoSink* sink, const VideoEncoderSettings& settings,
              std::string* error);
    bool OpenOutput(const std::string& url, const VideoSink* sink, std::string* error);
    bool Add(const uint8_t* pixels, const DacPalette& palette, std::string* error);
    bool Encode(const AVFrame* frame, std::string* error);
    bool Send(AVFrame* frame, std::string* error);
    bool WritePacket(AVPacket* packet, std::string* error);
    bool Finish(std::string* error);

    VideoFormat Format = VideoFormat::Mkv;
    AVFormatContext* Output = nullptr;
    // The one encoder of an MP4 or MKV; a WebM's segments have one each.
    AVCodecContext* Codec = nullptr;
    std::unique_ptr<SegmentedEncoder> Segments;
    AVRational CodecTimeBase{1, 70};
    AVStream* Stream = nullptr;
    // The one encoder's screens, painted a frame ahead.
    std::unique_ptr<PaintAhead> Paints;
    AVPacket* Packet = nullptr;
    int64_t Next = 0;
    // The program's writer, when it writes the bytes rather than FFmpeg.
    VideoSink Sink{nullptr, nullptr};
};

// FFmpeg's own writer for a file, which the MP4 muxer reads back and seeks in; the program's, as a
// stream that cannot seek, when it gives one.
bool VideoEncoder::OpenOutput(const std::string& url, const VideoSink* sink, std::string* error) {
    // The MP4 muxer reopens the file by this name to move its index to the front.
    Output->url = av_strdup(url.c_str());
    if (sink == nullptr) {
        const int status = avio_open(&Output->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (status < 0) {
            SetError(error, AvError(status));
            return false;
        }
        return true;
    }
    Sink = *sink;
    auto* buffer = static_cast<unsigned char*>(av_malloc(SinkBufferBytes));
    if (buffer != nullptr) {
        Output->pb =
            avio_alloc_context(buffer, SinkBufferBytes, 1, &Sink, nullptr, WriteToSink, nullptr);
    }
    if (Output->pb == nullptr) {
        av_free(buffer);
        SetError(error, "out of memory");
        return false;
    }
    Output->pb->seekable = 0;
    Output->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool VideoEncoder::Open(const std::string& url, const VideoSink* sink,
                        const VideoEncoderSettings& settings, std::string* error) {
    Format = settings.Format;
    // The libraries' own reports would break the recorder's one line on stderr; a failure is
    // reported by the call that failed.
    av_log_set_level(AV_LOG_QUIET);
    // x264 and libvpx ask for huge pages for their pictures, and the kernel clears each 2 MB page
    // whole when it is first touched: some 30 MB more at the peak and a tenth more time in the
    // kernel, for no gain in a program that holds a few dozen pictures. Asked once, for the
    // recorder's whole process, which by now is making a video.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const EncoderChoice choice = ChoiceFor(Format);
    int status = avformat_alloc_output_context2(&Output, nullptr, choice.Container, nullptr);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    // No dates, library versions or random identifiers in the container.
    Output->flags |= AVFMT_FLAG_BITEXACT;
    const bool globalHeader = (Output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    Codec = OpenVideoCodec(settings, globalHeader, error);
    Packet = av_packet_alloc();
    if (Codec == nullptr) {
        return false;
    }
    if (Packet == nullptr) {
        SetError(error, "out of memory");
        return false;
    }
    Stream = avformat_new_stream(Output, nullptr);
    if (Stream == nullptr) {
        SetError(error, "out of memory");
        return false;
    }
    status = avcodec_parameters_from_context(Stream->codecpar, Codec);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    CodecTimeBase = Codec->time_base;
    Stream->time_base = Codec->time_base;
    Stream->avg_frame_rate = Codec->framerate;
    Stream->r_frame_rate = Codec->framerate;
    Stream->sample_aspect_ratio = Codec->sample_aspect_ratio;

    if (Format == VideoFormat::WebM) {
        // The stream's description came from this encoder; the segments bring their own.
        avcodec_free_context(&Codec);
        Segments = std::make_unique<SegmentedEncoder>(settings, KeyInterval(settings));
    } else {
        Paints = std::make_unique<PaintAhead>(settings);
        if (!Paints->Open(Codec, error)) {
            return false;
        }
    }
    if (!OpenOutput(url, sink, error)) {
        return false;
    }
    AVDictionary* muxing = nullptr;
    if (Format == VideoFormat::Mp4) {
        // The index before the pictures, so a browser plays while it loads; where the output
        // cannot seek back (a pipe), fragments that each carry their own.
        av_dict_set(&muxing, "movflags",
                    (Output->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0
                        ? "+faststart"
                        : "+frag_keyframe+empty_moov+default_base_moof",
                    0);
    }
    status = avformat_write_header(Output, &muxing);
    av_dict_free(&muxing);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    return true;
}

// One packet into the file, its times from the encoder's clock to the stream's. The muxer takes
// the packet's data and leaves it blank.
bool VideoEncoder::WritePacket(AVPacket* packet, std::string* error) {
    av_packet_rescale_ts(packet, CodecTimeBase, Stream->time_base);
    packet->stream_index = Stream->index;
    const int status = av_interleaved_write_frame(Output, packet);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    return true;
}

// Sends one frame (or, with none, the end of the stream) and writes every packet that results.
bool VideoEncoder::Encode(const AVFrame* frame, std::string* error) {
    int status = avcodec_send_frame(Codec, frame);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    for (;;) {
        status = avcodec_receive_packet(Codec, Packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return true;
        }
        if (status < 0) {
            SetError(error, AvError(status));
            return false;
        }
        if (!WritePacket(Packet, error)) {
            return false;
        }
    }
}

bool VideoEncoder::Add(const uint8_t* pixels, const DacPalette& palette, std::string* error) {
    const auto write = [this](AVPacket* packet, std::string* why) {
        return WritePacket(packet, why);
    };
    if (Segments != nullptr) {
        Segments->Add(pixels, palette);
        return Segments->Write(SegmentedEncoder::Wait::Room, write, error);
    }
    AVFrame* painted = nullptr;
    if (!Paints->Take(pixels, palette, &painted, error)) {
        return false;
    }
    return painted == nullptr || Send(painted, error);
}

// One painted screen to the encoder, the next in the video.
bool VideoEncoder::Send(AVFrame* frame, std::string* error) {
    frame->pts = Next++;
    return Encode(frame, error);
}

bool VideoEncoder::Finish(std::string* error) {
    if (Segments != nullptr) {
        const auto write = [this](AVPacket* packet, std::string* why) {
            return WritePacket(packet, why);
        };
        if (!Segments->Write(SegmentedEncoder::Wait::All, write, error)) {
            return false;
        }
    } else {
        AVFrame* painted = nullptr;
        if (!Paints->Last(&painted, error) || (painted != nullptr && !Send(painted, error)) ||
            !Encode(nullptr, error)) {
            return false;
        }
    }
    int status = av_write_trailer(Output);
    if (status >= 0 && Sink.Write != nullptr) {
        avio_flush(Output->pb);
        status = Output->pb->error;
    } else if (status >= 0) {
        status = avio_closep(&Output->pb);
    }
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    return true;
}

namespace {

// The reason, cut to the bytes the program gives for it.
void Tell(VideoEncoderError* error, const std::string& why) {
    if (error != nullptr) {
        const size_t length = std::min(why.size(), sizeof error->Text - 1);
        std::memcpy(error->Text, why.data(), length);
        error->Text[length] = '\0';
    }
}

VideoEncoder* OpenEncoder(const char* url, const VideoSink* sink,
                          const VideoEncoderSettings* settings, VideoEncoderError* error) {
    auto* encoder = new (std::nothrow) VideoEncoder;
    std::string why = "out of memory";
    if (encoder == nullptr || !encoder->Open(url, sink, *settings, &why)) {
        delete encoder;
        Tell(error, why);
        return nullptr;
    }
    return encoder;
}

bool AddFrame(VideoEncoder* encoder, const uint8_t* pixels, const DacPalette* palette,
              VideoEncoderError* error) {
    std::string why;
    if (!encoder->Add(pixels, *palette, &why)) {
        Tell(error, why);
        return false;
    }
    return true;
}

bool FinishEncoder(VideoEncoder* encoder, VideoEncoderError* error) {
    std::string why;
    if (!encoder->Finish(&why)) {
        Tell(error, why);
        return false;
    }
    return true;
}

void CloseEncoder(VideoEncoder* encoder) {
    delete encoder;
}

constexpr VideoEncoderCalls Calls{VideoEncoderInterface, OpenEncoder, AddFrame, FinishEncoder,
                                  CloseEncoder};

} // namespace

} // namespace platform

// The module's one exported name; everything else is hidden.
extern "C" __attribute__((visibility("default"))) const platform::VideoEncoderCalls*
KalidromeVideoEncoderCalls() {
    return &platform::Calls;
}
