// The video module's encoders set up once, in one place: their options, threads and stream
// properties, and the screens painted into their frames.
#include "platform/video/codec_setup.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// The rows of 16x16 blocks each of H.264's slices takes at least, and the most slices a picture
// is cut into.
constexpr int RowsPerSlice = 6;
constexpr int MostSlices = 12;

// Each encoder keeps its own fixed count of threads, never the machine's: how an encoder splits
// its work changes the bytes it writes, and the same command must write the same file everywhere.
//
// x264 cuts each picture into one slice for each thread and encodes the slices side by side, a
// count that follows from the picture's height alone: six block rows a slice at least (shorter
// ones compress poorly, each being predicted on its own), at most twelve, which 1600x1200 takes.
// Measured at 1600x1200: the whole recorder peaks at 173 MiB and writes a turn in 2.91 MB, 12% more
// than eight frame threads did. Those encode several pictures at once, which uses more cores, but
// each holds pictures of its own, some 20 MiB a thread: eight peaked at 326 MiB, four at 250 and
// even two at 205. Twelve slices ran about a quarter slower than eight frame threads on a quiet
// machine, and fall further behind under load, since every slice of a picture must be done before
// the next picture starts; eight slices and sixteen were slower still. x264 also decides each
// picture's type and looks ahead between pictures on one thread, which bounds what slices gain.
//
// libvpx shares a frame's rows and tile columns among its threads (six keep some three cores busy
// at 1600x1200, eight no more); from two threads on its bytes do not depend on their number (2,
// 3, 6 and 8 wrote the same WebM), but one thread writes others, so the count is fixed too.
int ThreadsFor(const VideoEncoderSettings& settings) {
    switch (settings.Format) {
    case VideoFormat::Mp4: {
        const int blockRows = (settings.Size.Height + 15) / 16;
        return std::clamp(blockRows / RowsPerSlice, 1, MostSlices);
    }
    case VideoFormat::WebM:
        return 6;
    case VideoFormat::Mkv:
        return 1;
    }
    return 1;
}

} // namespace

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

namespace {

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
        // The threads share each picture by slices (ThreadsFor says why).
        av_dict_set(&settings, "x264-params", "sliced-threads=1", 0);
        break;
    case VideoFormat::WebM:
        // Constant quality 28 with no bitrate target, at the realtime deadline's cpu-used 6.
        // The good deadline (its fastest speed is 5) makes files some 40% smaller for about the
        // same error against the screen (a PSNR of 51.3 dB against 50.7), but encodes 1600x1200
        // at some 17 frames a second with six threads against 85 to 95, so that it would take
        // five encoders at once, at some 175 MB each, to keep up with the demo. The realtime
        // deadline's cpu-used 5 is 0.2 dB closer in a file 0.8% smaller, at two thirds of the
        // speed. Rows shared out among the fixed threads, and tile columns, split each frame the
        // same way everywhere.
        av_dict_set(&settings, "crf", "28", 0);
        av_dict_set(&settings, "b", "0", 0);
        av_dict_set(&settings, "deadline", "realtime", 0);
        av_dict_set(&settings, "cpu-used", "6", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        av_dict_set(&settings, "tile-columns", "2", 0);
        // No frames held back for look-ahead: the 25 libvpx holds by default cost some 110 MB
        // for each encoder at 1600x1200, for files 0.4% smaller.
        av_dict_set(&settings, "lag-in-frames", "0", 0);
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

int KeyInterval(const VideoEncoderSettings& settings) {
    const int64_t rate = std::min<uint32_t>(settings.FramesPerSecond, INT32_MAX);
    const int64_t seconds = settings.Format == VideoFormat::Mkv ? 1 : 2;
    return static_cast<int>(std::min<int64_t>(rate * seconds, INT32_MAX));
}

AVCodecContext* OpenVideoCodec(const VideoEncoderSettings& settings, bool globalHeader,
                               std::string* error) {
    const VideoFormat format = settings.Format;
    const EncoderChoice choice = ChoiceFor(format);
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.Codec);
    if (codec == nullptr) {
        SetError(error, std::string("this FFmpeg has no ") + choice.Codec + " encoder");
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        SetError(error, "out of memory");
        return nullptr;
    }
    // The recorder refuses a rate above the container's fastest, so it fits the libraries' int.
    const int rate = static_cast<int>(std::min<uint32_t>(settings.FramesPerSecond, INT32_MAX));
    context->width = settings.Size.Width;
    context->height = settings.Size.Height;
    context->time_base = AVRational{1, rate};
    context->framerate = AVRational{rate, 1};
    context->sample_aspect_ratio =
        AVRational{settings.SampleAspect.Numerator, settings.SampleAspect.Denominator};
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    context->thread_count = ThreadsFor(settings);
    // A player can seek to each key frame; FFV1's range coder starts afresh there too.
    context->gop_size = KeyInterval(settings);
    if (format == VideoFormat::Mkv) {
        context->pix_fmt = AV_PIX_FMT_0RGB32;
    } else {
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_IEC61966_2_1;
        context->chroma_sample_location = AVCHROMA_LOC_CENTER;
    }
    AVDictionary* options = EncoderSettings(format);
    const int status = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        SetError(error,
                 std::string("cannot start the ") + choice.Codec + " encoder: " + AvError(status));
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

FramePainter::FramePainter(const VideoEncoderSettings& settings)
    : format_(settings.Format), placement_(settings.Placement) {
    if (format_ != VideoFormat::Mkv && placement_.Scaling == VideoScaling::Sharp) {
        sharp_ = std::make_unique<SharpPicture>(placement_.Width, placement_.Height);
    }
}

void FramePainter::Paint(const uint8_t* pixels, const DacPalette& palette, AVFrame* frame) {
    if (format_ == VideoFormat::Mkv) {
        FillExactColours(pixels, palette, frame->data[0], frame->linesize[0]);
        return;
    }
    const YuvPlanes planes{frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                           frame->data[2], frame->linesize[2], frame->width,   frame->height};
    const VideoPlacement& p = placement_;
    if (p.X != 0 || p.Y != 0 || p.Width != frame->width || p.Height != frame->height) {
        FillBorder(planes, p.X, p.Y, p.Width, p.Height);
    }
    const YuvPlanes inside = PlanesInside(planes, p.X, p.Y, p.Width, p.Height);
    if (sharp_ != nullptr) {
        sharp_->Fill(pixels, colours_.For(palette), inside);
    } else {
        FillBlocks(pixels, colours_.For(palette), inside);
    }
}

} // namespace platform
