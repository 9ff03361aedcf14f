// The recorder's video files: their names and sizes, and the staged file the video module writes.
#include "platform/formats/video_file.h"

#include "platform/formats/video_module.h"
#include "platform/formats/writer_error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace platform {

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

namespace {

// A size of whole blocks whose shape is within 5% of 4:3: |3W - 4H| <= 4H / 20.
bool FillsWithBlocks(VideoSize size) {
    if (size.Width % ScreenWidth != 0 || size.Height % ScreenHeight != 0) {
        return false;
    }
    const int64_t wide = 3 * static_cast<int64_t>(size.Width);
    const int64_t tall = 4 * static_cast<int64_t>(size.Height);
    return 20 * std::abs(wide - tall) <= tall;
}

} // namespace

bool ParseVideoSize(std::string_view text, VideoSize& size, std::string* error) {
    const auto fail = [&](const std::string& why) {
        SetError(error, why);
        return false;
    };
    const size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return fail("a size is written WxH, as 1600x1200");
    }
    // A number of digits too large for an int is a size written right but far too large: it is
    // taken as the largest even int, so that the bounds below give the reason.
    const auto parse = [](std::string_view digits, int& value) {
        const char* end = digits.data() + digits.size();
        const auto [stop, problem] = std::from_chars(digits.data(), end, value);
        if (problem == std::errc::result_out_of_range && stop == end) {
            value = std::numeric_limits<int>::max() - 1;
            return digits.front() != '-';
        }
        return !digits.empty() && digits.front() != '-' && problem == std::errc{} && stop == end;
    };
    VideoSize parsed;
    if (!parse(text.substr(0, x), parsed.Width) || !parse(text.substr(x + 1), parsed.Height)) {
        return fail("a size is written WxH, as 1600x1200");
    }
    if (parsed.Width % 2 != 0 || parsed.Height % 2 != 0) {
        return fail("the width and the height must be even");
    }
    if (parsed.Width < SmallestVideoSize.Width || parsed.Height < SmallestVideoSize.Height) {
        return fail("the size must be at least 320x240");
    }
    if (parsed.Width > LargestVideoSize.Width || parsed.Height > LargestVideoSize.Height) {
        return fail("the size may be at most 3840 wide and 2400 tall");
    }
    size = parsed;
    return true;
}

VideoPlacement PlacePicture(VideoSize size) {
    if (FillsWithBlocks(size)) {
        return {0, 0, size.Width, size.Height, VideoScaling::WholeBlocks};
    }
    // The largest 4:3 that fits, its other side the even number nearest 4:3 (so that no chroma
    // sample straddles the picture's edge), centred at even offsets.
    VideoPlacement p;
    if (3 * static_cast<int64_t>(size.Width) >= 4 * static_cast<int64_t>(size.Height)) {
        p.Height = size.Height;
        p.Width = std::min(size.Width, 2 * ((4 * size.Height + 3) / 6));
    } else {
        p.Width = size.Width;
        p.Height = std::min(size.Height, 2 * ((3 * size.Width + 4) / 8));
    }
    p.X = (size.Width - p.Width) / 4 * 2;
    p.Y = (size.Height - p.Height) / 4 * 2;
    const bool whole = p.Width % ScreenWidth == 0 && p.Height % ScreenHeight == 0;
    p.Scaling = whole ? VideoScaling::WholeBlocks : VideoScaling::Sharp;
    return p;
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
    if (!FillsWithBlocks(size)) {
        return {1, 1};
    }
    // A sample W/H wide and 4/3 of the picture: 4H : 3W.
    const int numerator = 4 * size.Height;
    const int denominator = 3 * size.Width;
    const int common = std::gcd(numerator, denominator);
    return {numerator / common, denominator / common};
}

VideoRecording::VideoRecording() = default;

bool VideoRecording::WriteToStream(void* context, const uint8_t* bytes, size_t size) {
    auto* recording = static_cast<VideoRecording*>(context);
    errno = 0;
    if (std::fwrite(bytes, 1, size, recording->file_.Stream) == size) {
        return true;
    }
    recording->streamErrno_ = errno != 0 ? errno : EIO;
    return false;
}

// The module's reason for a failure, unless it came from the stream's writer, which knows better.
void VideoRecording::TellFailure(const char* moduleReason, std::string* error) const {
    SetError(error, streamErrno_ != 0 ? std::strerror(streamErrno_) : moduleReason);
}

VideoRecording::~VideoRecording() {
    Discard();
}

bool VideoRecording::Open(const std::string& path, VideoFormat format, VideoSize size,
                          uint32_t framesPerSecond, std::string* error, StopAsked stop) {
    Discard();
    streamErrno_ = 0;
    if (!OpenStagedFile(path, file_, error, stop)) {
        return false;
    }
    // FFmpeg writes a file through its own descriptor: the staged file's, reopened through /proc,
    // so it may read back what it wrote (the MP4 index moves to the front at the end). A
    // descriptor, pipe or terminal goes, as a stream that cannot seek, through the staged file's
    // own stream, whose writer hears stop requests while a reader has stopped reading.
    const bool direct = file_.Way == Staging::Direct;
    const std::string url =
        direct ? "pipe:" : "file:/proc/self/fd/" + std::to_string(file_.Descriptor);
    const VideoSink sink{this, WriteToStream};
    VideoEncoderSettings settings;
    settings.Format = format;
    const bool exact = format == VideoFormat::Mkv;
    settings.Size = exact ? VideoSize{ScreenWidth, ScreenHeight} : size;
    settings.SampleAspect = exact ? AspectRatio{5, 6} : FourByThreeSampleAspect(size);
    settings.Placement =
        exact ? VideoPlacement{0, 0, ScreenWidth, ScreenHeight, VideoScaling::WholeBlocks}
              : PlacePicture(size);
    settings.FramesPerSecond = std::min(framesPerSecond, FastestVideoRate(format));
    calls_ = LoadVideoEncoder(error);
    if (calls_ == nullptr) {
        Discard();
        return false;
    }
    VideoEncoderError why{};
    encoder_ = calls_->Open(url.c_str(), direct ? &sink : nullptr, &settings, &why);
    if (encoder_ == nullptr) {
        TellFailure(why.Text, error);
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
    VideoEncoderError why{};
    if (!calls_->AddFrame(encoder_, pixels, &palette, &why)) {
        TellFailure(why.Text, error);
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
    VideoEncoderError why{};
    if (!calls_->Finish(encoder_, &why)) {
        TellFailure(why.Text, error);
        Discard();
        return false;
    }
    calls_->Close(encoder_);
    encoder_ = nullptr;
    return PublishStagedFile(file_, error);
}

void VideoRecording::Discard() {
    if (encoder_ != nullptr) {
        calls_->Close(encoder_);
        encoder_ = nullptr;
    }
    DiscardStagedFile(file_);
}

} // namespace platform
