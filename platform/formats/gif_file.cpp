// The recorder's animated GIF: exact palette indices, only the changed rectangle of each frame.
#include "platform/formats/gif_file.h"

#include "platform/formats/staged_file.h"
#include "platform/formats/writer_error.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// A VGA pixel is 1.2 times as tall as it is wide; the GIF keeps the ratio as (byte + 15) / 64,
// and 38 comes nearest to 5/6.
constexpr GifByteType VgaAspectByte = 38;

// The DAC has six bits a component.
constexpr int DacColourResolution = 6;

// The extension that makes viewers loop the animation for ever (a repeat count of 0).
constexpr char LoopApplication[] = "NETSCAPE2.0";
constexpr GifByteType LoopForever[] = {1, 0, 0};

int WriteToStream(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(length), out));
}

void ExpandColours(const DacPalette& palette, GifColorType (&colours)[256]) {
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i].Red = ExpandDacValue(palette[i].Red);
        colours[i].Green = ExpandDacValue(palette[i].Green);
        colours[i].Blue = ExpandDacValue(palette[i].Blue);
    }
}

} // namespace

uint16_t GifFrameDelay(uint32_t framesPerSecond) {
    const uint64_t fps = framesPerSecond;
    const uint64_t rounded = (200 + fps) / (2 * fps);
    return static_cast<uint16_t>(std::max<uint64_t>(rounded, MinimumGifDelay));
}

GifAnimation::~GifAnimation() {
    Discard();
}

bool GifAnimation::Open(const std::string& path, uint16_t delay, PixelAspect aspect,
                        std::string* error, StopAsked stop) {
    Discard();
    delay_ = delay;
    aspect_ = aspect;
    started_ = false;
    if (!OpenStagedFile(path, file_, error, stop)) {
        return false;
    }
    int gifError = 0;
    gif_ = EGifOpen(file_.Stream, WriteToStream, &gifError);
    if (gif_ == nullptr) {
        SetError(error, GifErrorString(gifError));
        DiscardStagedFile(file_);
        return false;
    }
    return true;
}

bool GifAnimation::AddFrame(const uint8_t* pixels, const DacPalette& palette, std::string* error) {
    if (gif_ == nullptr) {
        SetError(error, "the animation is not open");
        return false;
    }
    if (!started_) {
        if (!BeginAnimation(palette, error)) {
            return false;
        }
        if (!PutFrame(pixels, Rectangle{0, 0, ScreenWidth, ScreenHeight}, palette, error)) {
            return false;
        }
    } else if (!PutFrame(pixels, ChangedRectangle(pixels, palette), palette, error)) {
        return false;
    }
    std::copy(pixels, pixels + previous_.size(), previous_.begin());
    previousPalette_ = palette;
    return true;
}

bool GifAnimation::Finish(std::string* error) {
    if (gif_ == nullptr) {
        SetError(error, "the animation is not open");
        return false;
    }
    if (!started_) {
        SetError(error, "no frame to write");
        Discard();
        return false;
    }
    int gifError = 0;
    errno = 0;
    const bool closed = EGifCloseFile(gif_, &gifError) == GIF_OK;
    gif_ = nullptr;
    if (!closed) {
        SetError(error, errno != 0 ? std::strerror(errno) : GifErrorString(gifError));
        DiscardStagedFile(file_);
        return false;
    }
    return PublishStagedFile(file_, error);
}

void GifAnimation::Discard() {
    if (gif_ != nullptr) {
        int gifError = 0;
        EGifCloseFile(gif_, &gifError);
        gif_ = nullptr;
    }
    DiscardStagedFile(file_);
}

// The screen descriptor carries the first frame's palette as the global colour table; later
// frames need a table of their own only if the palette has changed since.
bool GifAnimation::BeginAnimation(const DacPalette& palette, std::string* error) {
    GifColorType colours[256];
    ExpandColours(palette, colours);
    ColorMapObject map{256, 8, false, colours};
    errno = 0;
    EGifSetGifVersion(gif_, true);
    gif_->AspectByte = aspect_ == PixelAspect::Vga ? VgaAspectByte : 0;
    if (EGifPutScreenDesc(gif_, FileWidth(ScreenWidth, aspect_), FileHeight(ScreenHeight, aspect_),
                          DacColourResolution, 0, &map) != GIF_OK ||
        EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof LoopApplication - 1, LoopApplication) != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof LoopForever, LoopForever) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
        return Fail(gif_->Error, error);
    }
    globalPalette_ = palette;
    started_ = true;
    return true;
}

// The smallest rectangle holding every pixel that differs from the previous frame. A new palette
// recolours the whole screen, as the DAC does, so then the whole frame is sent. A GIF frame cannot
// be empty: an unchanged frame is sent as its top-left pixel.
GifAnimation::Rectangle GifAnimation::ChangedRectangle(const uint8_t* pixels,
                                                       const DacPalette& palette) const {
    if (palette != previousPalette_) {
        return Rectangle{0, 0, ScreenWidth, ScreenHeight};
    }
    int left = ScreenWidth;
    int right = -1;
    int top = ScreenHeight;
    int bottom = -1;
    for (int y = 0; y < ScreenHeight; ++y) {
        const uint8_t* now = pixels + y * ScreenWidth;
        const uint8_t* before = previous_.data() + y * ScreenWidth;
        for (int x = 0; x < ScreenWidth; ++x) {
            if (now[x] != before[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0) {
        return Rectangle{0, 0, 1, 1};
    }
    return Rectangle{left, top, right - left + 1, bottom - top + 1};
}

bool GifAnimation::PutFrame(const uint8_t* pixels, const Rectangle& area, const DacPalette& palette,
                            std::string* error) {
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay_, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // Only a frame whose palette differs from the animation's carries a table of its own.
    const bool ownMap = palette != globalPalette_;
    GifColorType colours[256];
    if (ownMap) {
        ExpandColours(palette, colours);
    }
    ColorMapObject map{256, 8, false, colours};
    errno = 0;
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK ||
        EGifPutImageDesc(gif_, FileWidth(area.Left, aspect_), FileHeight(area.Top, aspect_),
                         FileWidth(area.Width, aspect_), FileHeight(area.Height, aspect_), false,
                         ownMap ? &map : nullptr) != GIF_OK) {
        return Fail(gif_->Error, error);
    }
    const int width = FileWidth(area.Width, aspect_);
    const int repeat = FileHeight(1, aspect_);
    for (int y = area.Top; y < area.Top + area.Height; ++y) {
        for (int copy = 0; copy < repeat; ++copy) {
            // The encoder masks the line it is given in place, so it gets a fresh copy each time.
            const uint8_t* source = pixels + y * ScreenWidth + area.Left;
            if (aspect_ == PixelAspect::Blocks) {
                WidenRow(source, area.Width, row_.data());
            } else {
                std::copy(source, source + area.Width, row_.begin());
            }
            if (EGifPutLine(gif_, row_.data(), width) != GIF_OK) {
                return Fail(gif_->Error, error);
            }
        }
    }
    return true;
}

bool GifAnimation::Fail(int gifError, std::string* error) {
    const int writeErrno = errno;
    if (gifError == E_GIF_ERR_WRITE_FAILED && writeErrno != 0) {
        SetError(error, std::strerror(writeErrno));
    } else {
        SetError(error, GifErrorString(gifError));
    }
    Discard();
    return false;
}

} // namespace platform
