// The video module: the recorder's frames encoded with FFmpeg's libraries, H.264 and VP9 from the
// screen in whole blocks, FFV1 from its exact colours.
#include "platform/formats/video_module.h"
#include "platform/video/video_picture.h"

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

// Each encoder keeps its own fixed count of threads, never the machine's: how x264 splits the work
// among its frame threads changes the bytes it writes, and the same command must write the same
// file everywhere. Eight frame threads run x264 about 1.4 times as fast as four (each holds a
// picture of its own, some 20 MB at 1600x1200); libvpx shares a frame's rows and tile columns
// among its threads, which helps it little, and its bytes do not depend on their number.
int ThreadsFor(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return 8;
    case VideoFormat::WebM:
        return 4;
    case VideoFormat::Mkv:
        return 1;
    }
    return 1;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct EncoderChoice {
    const char* Container;
    const char* Codec;
};

EncoderChoice ChoiceFor(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return {"mp4", "libx264"};
    case VideoFormat::WebM:
        return {"webm", "libvpx-vp9"};
    case VideoFormat::Mkv:
        return {"matroska", "ffv1"};
    }
    return {"matroska", "ffv1"};
}

// The settings of each encoder, and why.
AVDictionary* EncoderSettings(VideoFormat format) {
    AVDictionary* settings = nullptr;
    switch (format) {
    case VideoFormat::Mp4:
        // Constant quality 20 at the medium preset: a decoded pixel is on average about one
        // level from its colour, and the caption's strokes (5x6 blocks of one colour against
        // black) keep their edges; a turn takes about 2.6 MB. Constant quality rather than a
        // bitrate, since a frame of flat faces needs little and a caption change much more.
        av_dict_set(&settings, "preset", "medium", 0);
        av_dict_set(&settings, "crf", "20", 0);
        av_dict_set(&settings, "profile", "high", 0);
        // The rate control looks 10 frames ahead, not the preset's 40: each frame it holds costs
        // some 6 MB at 1600x1200 (190 MB of the 460 the preset's look-ahead took with four
        // threads), for files within 0.2% of the same size on the demo's steady motion.
        av_dict_set(&settings, "rc-lookahead", "10", 0);
        break;
    case VideoFormat::WebM:
        // Constant quality 28 with no bitrate target, at the "good" deadline's fastest speed
        // (cpu-used 5): as close to the picture as the MP4 in a smaller file. Rows shared out
        // among the fixed threads, and tile columns, split each frame the same way everywhere.
        av_dict_set(&settings, "crf", "28", 0);
        av_dict_set(&settings, "b", "0", 0);
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set(&settings, "cpu-used", "5", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        av_dict_set(&settings, "tile-columns", "2", 0);
        break;
    case VideoFormat::Mkv:
        // Version 3 with a checksum on every slice: the archival form, exact to the bit.
        av_dict_set(&settings, "level", "3", 0);
        av_dict_set(&settings, "slicecrc", "1", 0);
        break;
    }
    return settings;
}

} // namespace

// Everything FFmpeg holds for one recording, released in the right order.
struct VideoEncoder {
    ~VideoEncoder() {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        if (Output != nullptr) {
            avio_closep(&Output->pb);
            avformat_free_context(Output);
        }
    }

    bool Open(const std::string& url, const VideoEncoderSettings& settings, std::string* error);
    bool Add(const uint8_t* pixels, const DacPalette& palette, std::string* error);
    bool Encode(const AVFrame* frame, std::string* error);
    bool Finish(std::string* error);

    VideoFormat Format = VideoFormat::Mkv;
    AVFormatContext* Output = nullptr;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int64_t Next = 0;
    LumaChromaPalette Colours;
    VideoPlacement Placement;
    std::unique_ptr<SharpPicture> Sharp;
};

bool VideoEncoder::Open(const std::string& url, const VideoEncoderSettings& settings,
                        std::string* error) {
    Format = settings.Format;
    Placement = settings.Placement;
    if (Format != VideoFormat::Mkv && Placement.Scaling == VideoScaling::Sharp) {
        Sharp = std::make_unique<SharpPicture>(Placement.Width, Placement.Height);
    }
    // The libraries' own reports would break the recorder's one line on stderr; a failure is
    // reported by the call that failed.
    av_log_set_level(AV_LOG_QUIET);
    // x264 and libvpx ask for huge pages for their pictures, and the kernel clears each 2 MB page
    // whole when it is first touched: some 30 MB more at the peak and a tenth more time in the
    // kernel, for no gain in a program that holds a few dozen pictures. Asked once, for the
    // recorder's whole process, which by now is making a video.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const EncoderChoice choice = ChoiceFor(Format);
    const bool exact = Format == VideoFormat::Mkv;
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.Codec);
    if (codec == nullptr) {
        SetError(error, std::string("this FFmpeg has no ") + choice.Codec + " encoder");
        return false;
    }
    int status = avformat_alloc_output_context2(&Output, nullptr, choice.Container, nullptr);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    // No dates, library versions or random identifiers in the container.
    Output->flags |= AVFMT_FLAG_BITEXACT;
    Codec = avcodec_alloc_context3(codec);
    Frame = av_frame_alloc();
    Packet = av_packet_alloc();
    if (Codec == nullptr || Frame == nullptr || Packet == nullptr) {
        SetError(error, "out of memory");
        return false;
    }
    // The recorder refuses a rate above the container's fastest, so it fits the libraries' int.
    const int rate = static_cast<int>(std::min<uint32_t>(settings.FramesPerSecond, INT32_MAX));
    // A key frame every second (FFV1) or two (H.264, VP9), which at rates near the limit is never.
    const int keyInterval = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(rate) * (exact ? 1 : 2), INT32_MAX));
    Codec->width = settings.Size.Width;
    Codec->height = settings.Size.Height;
    Codec->time_base = AVRational{1, rate};
    Codec->framerate = AVRational{rate, 1};
    Codec->sample_aspect_ratio =
        AVRational{settings.SampleAspect.Numerator, settings.SampleAspect.Denominator};
    Codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if ((Output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (exact) {
        Codec->pix_fmt = AV_PIX_FMT_0RGB32;
        Codec->thread_count = ThreadsFor(Format);
        // The range coder's states start afresh at each key frame, so a player can seek there.
        Codec->gop_size = keyInterval;
    } else {
        Codec->pix_fmt = AV_PIX_FMT_YUV420P;
        Codec->thread_count = ThreadsFor(Format);
        Codec->gop_size = keyInterval;
        Codec->color_range = AVCOL_RANGE_MPEG;
        Codec->colorspace = AVCOL_SPC_BT709;
        Codec->color_primaries = AVCOL_PRI_BT709;
        Codec->color_trc = AVCOL_TRC_IEC61966_2_1;
        Codec->chroma_sample_location = AVCHROMA_LOC_CENTER;
    }
    AVDictionary* options = EncoderSettings(Format);
    status = avcodec_open2(Codec, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        SetError(error,
                 std::string("cannot start the ") + choice.Codec + " encoder: " + AvError(status));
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
    Stream->time_base = Codec->time_base;
    Stream->avg_frame_rate = Codec->framerate;
    Stream->r_frame_rate = Codec->framerate;
    Stream->sample_aspect_ratio = Codec->sample_aspect_ratio;

    Frame->format = Codec->pix_fmt;
    Frame->width = Codec->width;
    Frame->height = Codec->height;
    status = av_frame_get_buffer(Frame, 0);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    // The MP4 muxer reopens the file by this name to move its index to the front.
    Output->url = av_strdup(url.c_str());
    status = avio_open(&Output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        SetError(error, AvError(status));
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
        av_packet_rescale_ts(Packet, Codec->time_base, Stream->time_base);
        Packet->stream_index = Stream->index;
        status = av_interleaved_write_frame(Output, Packet);
        if (status < 0) {
            SetError(error, AvError(status));
            return false;
        }
    }
}

bool VideoEncoder::Add(const uint8_t* pixels, const DacPalette& palette, std::string* error) {
    const int status = av_frame_make_writable(Frame);
    if (status < 0) {
        SetError(error, AvError(status));
        return false;
    }
    if (Format == VideoFormat::Mkv) {
        FillExactColours(pixels, palette, Frame->data[0], Frame->linesize[0]);
    } else {
        const YuvPlanes planes{Frame->data[0],     Frame->linesize[0], Frame->data[1],
                               Frame->linesize[1], Frame->data[2],     Frame->linesize[2],
                               Frame->width,       Frame->height};
        const VideoPlacement& p = Placement;
        const bool whole =
            p.X == 0 && p.Y == 0 && p.Width == Frame->width && p.Height == Frame->height;
        if (!whole) {
            FillBorder(planes, p.X, p.Y, p.Width, p.Height);
        }
        const YuvPlanes inside = PlanesInside(planes, p.X, p.Y, p.Width, p.Height);
        if (Sharp != nullptr) {
            Sharp->Fill(pixels, Colours.For(palette), inside);
        } else {
            FillBlocks(pixels, Colours.For(palette), inside);
        }
    }
    Frame->pts = Next++;
    return Encode(Frame, error);
}

bool VideoEncoder::Finish(std::string* error) {
    if (!Encode(nullptr, error)) {
        return false;
    }
    int status = av_write_trailer(Output);
    if (status >= 0) {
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

VideoEncoder* OpenEncoder(const char* url, const VideoEncoderSettings* settings,
                          VideoEncoderError* error) {
    auto* encoder = new (std::nothrow) VideoEncoder;
    std::string why = "out of memory";
    if (encoder == nullptr || !encoder->Open(url, *settings, &why)) {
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
