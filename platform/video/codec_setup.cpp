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

// x264's frame threads: six pictures encoded at once.
constexpr int H264Threads = 6;

// Each encoder keeps its own fixed count of threads, never the machine's: how an encoder splits
// its work changes the bytes it writes, and the same command must write the same file everywhere.
//
// x264 encodes six pictures at once, each on a thread of its own (EncoderSettings says why these
// and not slices). Each such thread holds a picture being reconstructed, with its half-pixel
// planes, and one more waiting: some 17 MiB at 1600x1200. Six fit the recorder's whole process
// into 169 MiB there. Seven, with the look-ahead's buffer given up to make room, took 181 MiB,
// too near 200 MB, for no clear gain (run in turn with six: 145 frames a second against 117 at
// a load average of 12 to 35, 45 against 47 at 48 to 77).
//
// libvpx shares a frame's rows and tile columns among its threads (six keep some three cores busy
// at 1600x1200, eight no more); from two threads on its bytes do not depend on their number (2,
// 3, 6 and 8 wrote the same WebM), but one thread writes others, so the count is fixed too.
int ThreadsFor(const VideoEncoderSettings& settings) {
    switch (settings.Format) {
    case VideoFormat::Mp4:
        return H264Threads;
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
        // Constant quality 20, rather than a bitrate, since a frame of flat faces needs little
        // and a caption change much more: a decoded pixel is on average about one level from its
        // colour, and the caption's strokes (5x6 blocks of one colour against black) keep their
        // edges.
        //
        // The veryfast preset's motion search and partitions, with the mode decision of the
        // faster ones (subme 6, with its psychovisual weighting, and trellis quantisation), no
        // b-frames, a look-ahead of two frames and a deblocking filter one step weaker, on six
        // frame threads. A turn at 1600x1200 takes 2.66 MB, 9% less than the medium preset on
        // twelve slices wrote, 0.2 dB further from the exact frames (a PSNR of 49.3 dB in 4:2:0
        // against a lossless H.264 of the same frames, and 40.3 dB against 40.4 in RGB against
        // the lossless MKV, where the 4:2:0 chroma of 5-pixel blocks is most of the error), at
        // 117 to 169 frames a second instead of 70 to 85, in 169 MiB instead of 173.
        //
        // Measured on 15 cores, 360 frames, the recorder and ffmpeg (reading the same frames raw
        // from a file, its default threads, the same settings) interleaved, medians of five or
        // seven runs at load averages of 8 to 35: frames a second (the recorder against ffmpeg),
        // the recorder's peak, the file, and the two PSNRs.
        //   medium, 12 slices (before)          72 against 105, 173 MiB, 2.91 MB, 49.5 / 40.4 dB
        //   veryfast, 12 slices                 91 against 105*, 171 MiB, 3.13 MB, 48.8 / 39.9 dB
        //   veryfast, 1 b-frame, 6 threads     224 against 222, 182 MiB, 2.78 MB, 48.4 / 39.7 dB
        //   the same, subme 0, 8 threads       300 against 300, 154 MiB, 3.01 MB, 48.4 / 39.8 dB
        //   veryfast, no b-frames, 6 threads   308 against 198, 169 MiB, 3.00 MB, 48.5 / 39.8 dB
        //     (another five runs: 324 against 293)
        //   the same, trellis 1                293 against 286, 169 MiB, 3.00 MB, 48.8 / 39.9 dB
        //   the same, subme 6, deblocking -2   149 against 157, 169 MiB, 2.64 MB, 49.0 / 40.1 dB
        //   these settings                     117 against 129, 169 MiB, 2.66 MB, 49.3 / 40.3 dB
        //   faster, no b-frames, 6 threads     222 against 290, 179 MiB, 3.06 MB, 49.0 / 40.0 dB
        //   veryfast, no b-frames, subme 0, 8  414 against 375, 145 MiB, 3.12 MB, 48.5 / 39.8 dB
        //   (* ffmpeg reading a pipe, which held it to some 190 frames a second at these speeds)
        // Under heavier load (48 to 77) these settings made 47 frames a second against ffmpeg's
        // 41, and the plain veryfast ones without b-frames 74 against 64. The plain ones are
        // faster, but at 640x480 (two samples a screen pixel) and 1000x750 they blur the
        // caption's strokes into their ground; the mode decision and the weaker filter keep
        // them, and at 1600x1200 write smaller files closer to the screen.
        //
        // Slices share one picture's memory but wait for each other at every picture, with x264's
        // look-ahead between pictures on one thread; frame threads keep more cores busy but each
        // holds its own pictures, so they fit only with few pictures in flight. B-frames cost the
        // frame threads a third to a half of their speed (the pictures they refer to must be
        // encoded first) for a file 7% smaller. Without the macroblock tree (as the superfast
        // preset has it) constant quality 20 wrote 1.7 to 2.1 times the bytes, some 4 dB closer;
        // fullpel motion only (subme 0) frees some 8 MiB a thread but writes 4% more. Eight
        // threads of the medium preset took 327 MiB.
        av_dict_set(&settings, "preset", "veryfast", 0);
        av_dict_set(&settings, "crf", "20", 0);
        av_dict_set(&settings, "profile", "high", 0);
        // Each picture looked ahead costs some 6 MB at 1600x1200; two are enough for the
        // macroblock tree on the demo's steady motion (five wrote 1.4% more at the plain
        // veryfast settings, for 0.2 dB).
        av_dict_set(&settings, "rc-lookahead", "2", 0);
        // The look-ahead on threads of its own, eight sharing each half-size picture, one picture
        // ahead of the encoder (with no buffer it runs on the recorder's thread). The buffer
        // does not change the bytes; the look-ahead's thread count does, so it is fixed too.
        av_dict_set(
            &settings, "x264-params",
            "bframes=0:sync-lookahead=1:lookahead-threads=8:subme=6:trellis=1:deblock=-1,-1", 0);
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
