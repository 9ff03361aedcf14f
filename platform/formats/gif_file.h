// Writing the recorder's frames as one looping animated GIF.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/formats/staged_file.h"
#include "platform/pc/screen.h"

#include <array>
#include <cstdint>
#include <string>

struct GifFileType;

namespace platform {

// The shortest frame delay, in hundredths of a second, that viewers honour; most of them slow
// shorter delays down to a tenth of a second.
constexpr uint16_t MinimumGifDelay = 2;

// 100/fps hundredths, rounded to nearest (halves up), but never below MinimumGifDelay. Above 50
// frames a second every frame lasts two hundredths, so such an animation plays slower than the
// frames were clocked.
uint16_t GifFrameDelay(uint32_t framesPerSecond);

// A screen-sized (320x200) animation of palette indices: the colour table is the DAC's palette
// widened to eight bits, indices are kept exactly (no dithering), and each frame after the first
// encodes only the rectangle that changed. With PixelAspect::Blocks the animation is 1600x1200,
// each index a 5x6 block, since browsers ignore the aspect byte that marks 320x200 as 4:3. The file
// appears under its name only once Finish succeeds; until then it is written beside it under a
// temporary name, removed by Discard.
class GifAnimation {
public:
    GifAnimation() = default;
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    ~GifAnimation();

    // Each call returns false, with errno-style text in *error, when the file cannot be written;
    // the animation is then discarded. A path that is a named pipe waits for its reader, asking
    // stop, as OpenStagedFile does.
    bool Open(const std::string& path, uint16_t delay, PixelAspect aspect, std::string* error,
              StopAsked stop = nullptr);
    bool AddFrame(const uint8_t* pixels, const DacPalette& palette, std::string* error);
    bool Finish(std::string* error);

    // Abandons an unfinished animation and removes its temporary file. Safe to call at any time.
    void Discard();

    // From a successful Open until Finish or a failure discards it.
    bool IsOpen() const {
        return gif_ != nullptr;
    }

    // Whether a write failed because a pipe's reader had stopped reading and a stop was asked.
    bool WritingWasStopped() const {
        return platform::WritingWasStopped(file_);
    }

private:
    struct Rectangle {
        int Left;
        int Top;
        int Width;
        int Height;
    };

    bool BeginAnimation(const DacPalette& palette, std::string* error);
    Rectangle ChangedRectangle(const uint8_t* pixels, const DacPalette& palette) const;
    bool PutFrame(const uint8_t* pixels, const Rectangle& area, const DacPalette& palette,
                  std::string* error);
    bool Fail(int gifError, std::string* error);

    GifFileType* gif_ = nullptr;
    StagedFile file_;
    uint16_t delay_ = MinimumGifDelay;
    PixelAspect aspect_ = PixelAspect::Vga;
    bool started_ = false;
    DacPalette globalPalette_{};
    DacPalette previousPalette_{};
    std::array<uint8_t, ScreenWidth * ScreenHeight> previous_{};
    std::array<uint8_t, ScreenWidth * VgaBlockWidth> row_{};
};

} // namespace platform
