// The recorder's video files: the screen scaled in whole blocks and encoded with FFmpeg's
// libraries, or kept exact in FFV1.
#include "platform/formats/video_file.h"

#include "platform/formats/writer_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace platform {

namespace {

// H.264 and VP9 stay in their own threads' counts, never the machine's: how an encoder splits the
// work changes the bytes it writes, and the same command must write the same file everywhere.
constexpr int EncoderThreads = 4;

// The colours as a 4:2:0 player decodes them: BT.709 coefficients in the limited range, written
// into the stream so players convert them back as they were made. Fixed-point weights of 2^16.
struct LumaChroma {
    uint8_t Y;
    uint8_t U;
    uint8_t V;
};

constexpr int64_t Scale = 1 << 16;
constexpr int64_t Round = Scale / 2;
// Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B), U and V = 128 + 224/255 of the scaled
// differences B - Y and R - Y.
// Each chroma row sums to zero, so a grey stays exactly 128.
constexpr int64_t YR = 11'966, YG = 40'254, YB = 4'064;
constexpr int64_t UR = -6'596, UG = -22'188, UB = 28'784;
constexpr int64_t VR = 28'784, VG = -26'145, VB = -2'639;

uint8_t Clamp(int64_t fixed, int64_t offset) {
    // The shift of a negative sum rounds towards minus infinity, which the offset's bias allows
    // for.
    const int64_t value = offset + ((fixed + Round) >> 16);
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

LumaChroma ToLumaChroma(const DacEntry& entry) {
    const int64_t r = ExpandDacValue(entry.Red);
    const int64_t g = ExpandDacValue(entry.Green);
    const int64_t b = ExpandDacValue(entry.Blue);
    return {Clamp(YR * r + YG * g + YB * b, 16), Clamp(UR * r + UG * g + UB * b, 128),
            Clamp(VR * r + VG * g + VB * b, 128)};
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

std::optional<VideoFormat> VideoFormatOfName(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "mp4") {
        return VideoFormat::Mp4;
    }
    if (extension == "webm") {
        return VideoFormat::WebM;
    }
    if (extension == "mkv") {
        return VideoFormat::Mkv;
    }
    return std::nullopt;
}

bool ParseVideoSize(std::string_view text, VideoSize& size, std::string* error) {
    const auto fail = [&](const std::string& why) {
        SetError(error, why);
        return false;
    };
    const size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return fail("a size is written WxH, as 1600x1200");
    }
    const auto parse = [](std::string_view digits, int& value) {
        const char* end = digits.data() + digits.size();
        const auto [stop, problem] = std::from_chars(digits.data(), end, value);
        return !digits.empty() && digits.front() != '-' && problem == std::errc{} && stop == end;
    };
    VideoSize parsed;
    if (!parse(text.substr(0, x), parsed.Width) || !parse(text.substr(x + 1), parsed.Height)) {
        return fail("a size is written WxH, as 1600x1200");
    }
    if (parsed.Width < ScreenWidth || parsed.Width % ScreenWidth != 0 ||
        parsed.Height < ScreenHeight || parsed.Height % ScreenHeight != 0) {
        return fail("the width must be a multiple of 320 and the height of 200");
    }
    if (parsed.Width > LargestVideoSize.Width || parsed.Height > LargestVideoSize.Height) {
        return fail("the size may be at most 3200x2400");
    }
    // Within 5% of 4:3: |3W - 4H| <= 4H / 20.
    const int64_t wide = 3 * static_cast<int64_t>(parsed.Width);
    const int64_t tall = 4 * static_cast<int64_t>(parsed.Height);
    if (20 * std::abs(wide - tall) > tall) {
        return fail("the shape must be within 5% of 4:3, as 1280x1000, 1600x1200 or 1920x1400");
    }
    size = parsed;
    return true;
}

uint32_t FastestVideoRate(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return INT32_MAX;
    case VideoFormat::WebM:
    case VideoFormat::Mkv:
        return 1000;
    }
    return 1000;
}

AspectRatio FourByThreeSampleAspect(VideoSize size) {
    // A sample W/H wide and 4/3 of the picture: 4H : 3W.
    const int numerator = 4 * size.Height;
    const int denominator = 3 * size.Width;
    const int common = std::gcd(numerator, denominator);
    return {numerator / common, denominator / common};
}

// Everything FFmpeg holds for one recording, released in the right order.
struct VideoRecording::Encoder {
    ~Encoder() {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        if (Output != nullptr) {
            avio_closep(&Output->pb);
            avformat_free_context(Output);
        }
    }

    bool Open(const std::string& url, VideoFormat format, VideoSize size, uint32_t fps,
              std::string* error);
    bool Encode(const AVFrame* frame, std::string* error);
    void FillScaled(const uint8_t* pixels, const DacPalette& palette);
    void FillExact(const uint8_t* pixels, const DacPalette& palette);

    VideoFormat Format = VideoFormat::Mkv;
    AVFormatContext* Output = nullptr;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int64_t Next = 0;
    bool HeaderWritten = false;
    // The palette's colours in the encoder's terms, made again only when the palette changes.
    DacPalette Palette{};
    bool PaletteKnown = false;
    std::array<LumaChroma, 256> Colours{};
    std::array<uint32_t, 256> Exact{};
};

bool VideoRecording::Encoder::Open(const std::string& url, VideoFormat format, VideoSize size,
                                   uint32_t fps, std::string* error) {
    Format = format;
    // The libraries' own reports would break the recorder's one line on stderr; a failure is
    // reported by the call that failed.
    av_log_set_level(AV_LOG_QUIET);
    const EncoderChoice choice = ChoiceFor(format);
    const bool exact = format == VideoFormat::Mkv;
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
    // The recorder refuses a rate above FastestVideoRate, so it fits the libraries' int.
    const int rate = static_cast<int>(std::min<uint32_t>(fps, FastestVideoRate(format)));
    // A key frame every second (FFV1) or two (H.264, VP9), which at rates near the limit is never.
    const int keyInterval = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(rate) * (exact ? 1 : 2), INT32_MAX));
    Codec->width = exact ? ScreenWidth : size.Width;
    Codec->height = exact ? ScreenHeight : size.Height;
    Codec->time_base = AVRational{1, rate};
    Codec->framerate = AVRational{rate, 1};
    const AspectRatio sample = exact ? AspectRatio{5, 6} : FourByThreeSampleAspect(size);
    Codec->sample_aspect_ratio = AVRational{sample.Numerator, sample.Denominator};
    Codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if ((Output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (exact) {
        Codec->pix_fmt = AV_PIX_FMT_0RGB32;
        Codec->thread_count = 1;
        // The range coder's states start afresh at each key frame, so a player can seek there.
        Codec->gop_size = keyInterval;
    } else {
        Codec->pix_fmt = AV_PIX_FMT_YUV420P;
        Codec->thread_count = EncoderThreads;
        Codec->gop_size = keyInterval;
        Codec->color_range = AVCOL_RANGE_MPEG;
        Codec->colorspace = AVCOL_SPC_BT709;
        Codec->color_primaries = AVCOL_PRI_BT709;
        Codec->color_trc = AVCOL_TRC_IEC61966_2_1;
        Codec->chroma_sample_location = AVCHROMA_LOC_CENTER;
    }
    AVDictionary* settings = EncoderSettings(format);
    status = avcodec_open2(Codec, codec, &settings);
    av_dict_free(&settings);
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
    if (format == VideoFormat::Mp4) {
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
    HeaderWritten = true;
    return true;
}

// Sends one frame (or, with none, the end of the stream) and writes every packet that results.
bool VideoRecording::Encoder::Encode(const AVFrame* frame, std::string* error) {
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

// Every VGA pixel a block of whole pixels. The luma plane repeats each source row; a chroma sample
// covers two by two luma pixels and takes the rounded mean of their colours, so it differs from
// the blocks' own only where it straddles their edges.
void VideoRecording::Encoder::FillScaled(const uint8_t* pixels, const DacPalette& palette) {
    if (!PaletteKnown || palette != Palette) {
        for (size_t i = 0; i < palette.size(); ++i) {
            Colours[i] = ToLumaChroma(palette[i]);
        }
        Palette = palette;
        PaletteKnown = true;
    }
    const int width = Frame->width;
    const int height = Frame->height;
    const int blockWidth = width / ScreenWidth;
    const int blockHeight = height / ScreenHeight;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(y / blockHeight) * ScreenWidth;
        uint8_t* row = Frame->data[0] + static_cast<ptrdiff_t>(y) * Frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            row[x] = Colours[source[x / blockWidth]].Y;
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        const uint8_t* top = pixels + static_cast<ptrdiff_t>(2 * y / blockHeight) * ScreenWidth;
        const uint8_t* bottom =
            pixels + static_cast<ptrdiff_t>((2 * y + 1) / blockHeight) * ScreenWidth;
        uint8_t* u = Frame->data[1] + static_cast<ptrdiff_t>(y) * Frame->linesize[1];
        uint8_t* v = Frame->data[2] + static_cast<ptrdiff_t>(y) * Frame->linesize[2];
        for (int x = 0; x < width / 2; ++x) {
            const int left = 2 * x / blockWidth;
            const int right = (2 * x + 1) / blockWidth;
            const LumaChroma& a = Colours[top[left]];
            const LumaChroma& b = Colours[top[right]];
            const LumaChroma& c = Colours[bottom[left]];
            const LumaChroma& d = Colours[bottom[right]];
            u[x] = static_cast<uint8_t>((a.U + b.U + c.U + d.U + 2) / 4);
            v[x] = static_cast<uint8_t>((a.V + b.V + c.V + d.V + 2) / 4);
        }
    }
}

// The screen as shown, each pixel the DAC's colour widened to eight bits a component.
void VideoRecording::Encoder::FillExact(const uint8_t* pixels, const DacPalette& palette) {
    for (size_t i = 0; i < palette.size(); ++i) {
        Exact[i] = static_cast<uint32_t>(ExpandDacValue(palette[i].Red)) << 16 |
                   static_cast<uint32_t>(ExpandDacValue(palette[i].Green)) << 8 |
                   static_cast<uint32_t>(ExpandDacValue(palette[i].Blue));
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(y) * ScreenWidth;
        uint8_t* row = Frame->data[0] + static_cast<ptrdiff_t>(y) * Frame->linesize[0];
        for (int x = 0; x < ScreenWidth; ++x) {
            // 0RGB as a native 32-bit word: blue in the lowest byte on this machine.
            const uint32_t colour = Exact[source[x]];
            std::memcpy(row + 4 * x, &colour, sizeof colour);
        }
    }
}

VideoRecording::VideoRecording() = default;

VideoRecording::~VideoRecording() {
    Discard();
}

bool VideoRecording::Open(const std::string& path, VideoFormat format, VideoSize size,
                          uint32_t framesPerSecond, std::string* error, StopAsked stop) {
    Discard();
    if (!OpenStagedFile(path, file_, error, stop)) {
        return false;
    }
    // FFmpeg writes the file through its own descriptor: the staged file's, reopened through
    // /proc, so it may read back what it wrote (the MP4 index moves to the front at the end); a
    // descriptor, pipe or terminal as it is, as a stream that cannot seek.
    const int fd = fileno(file_.Stream);
    const std::string url = file_.Way == Staging::Direct
                                ? "pipe:" + std::to_string(fd)
                                : "file:/proc/self/fd/" + std::to_string(fd);
    encoder_ = std::make_unique<Encoder>();
    if (!encoder_->Open(url, format, size, framesPerSecond, error)) {
        Discard();
        return false;
    }
    return true;
}

bool VideoRecording::AddFrame(const uint8_t* pixels, const DacPalette& palette,
                              std::string* error) {
    if (encoder_ == nullptr) {
        SetError(error, "the video is not open");
        return false;
    }
    Encoder& e = *encoder_;
    int status = av_frame_make_writable(e.Frame);
    if (status < 0) {
        SetError(error, AvError(status));
        Discard();
        return false;
    }
    if (e.Format == VideoFormat::Mkv) {
        e.FillExact(pixels, palette);
    } else {
        e.FillScaled(pixels, palette);
    }
    e.Frame->pts = e.Next++;
    if (!e.Encode(e.Frame, error)) {
        Discard();
        return false;
    }
    return true;
}

bool VideoRecording::Finish(std::string* error) {
    if (encoder_ == nullptr) {
        SetError(error, "the video is not open");
        return false;
    }
    Encoder& e = *encoder_;
    if (!e.Encode(nullptr, error)) {
        Discard();
        return false;
    }
    int status = av_write_trailer(e.Output);
    if (status >= 0) {
        status = avio_closep(&e.Output->pb);
    }
    if (status < 0) {
        SetError(error, AvError(status));
        Discard();
        return false;
    }
    encoder_.reset();
    return PublishStagedFile(file_, error);
}

void VideoRecording::Discard() {
    encoder_.reset();
    DiscardStagedFile(file_);
}

} // namespace platform
