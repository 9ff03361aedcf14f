// The screen as a sixel image, its colour registers the DAC's entries.
#pragma once

#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "platform/pc/vga.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A sixel colour register takes each component as a percentage: the DAC's six-bit value v becomes
// the nearest whole percentage, round(v * 100 / 63), so a shown component is at most half a
// percentage step (about 1.3 levels of 255) from the DAC's own widened value.
uint8_t SixelPercentage(uint8_t dacValue);

class SixelPicture final : public TerminalDrawing {
public:
    explicit SixelPicture(PixelShape shape = PixelShape::Vga);

    // The cells of the shape's largest rectangle (FitPixelPicture) on all rows but the last, so
    // that an image ending at the screen's foot never scrolls it; the image is as many pixels as
    // those cells, from the size of a cell the terminal tells (else 8x16 pixels).
    void Fit(const TerminalSize& size) override;
    const CellRectangle& Placement() const {
        return place_;
    }
    int ImageWidth() const {
        return width_;
    }
    int ImageHeight() const {
        return height_;
    }

    // The image, each of its pixels the VGA pixel under its centre in that pixel's own palette
    // entry as its register (every image defines the registers it uses, as a terminal with
    // private registers for each image needs), run-length coded; empty when no pixel of the
    // image or colour changed since the last. The first refresh after Fit, and every one whose
    // palette changed, sends the whole image; the others only the rows from the first changed to
    // the last, as one image over the old: a sixel image starts at the cursor's cell, so it
    // begins at the top of the cell row the first changed row is in, and ends with the last
    // changed row (its last band partly set, the rows below left as they are).
    std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) override;

private:
    // Appends an image of the rows top..bottom-1 (top the first of a cell row) at its cell.
    void AppendImage(const DacPalette& palette, size_t top, size_t bottom);

    PixelShape shape_;
    CellRectangle place_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint16_t> sourceColumns_;
    std::vector<uint32_t> sourceRows_;
    bool sent_ = false;
    std::vector<uint8_t> lastScreen_;
    DacPalette lastPalette_{};
    int cellHeight_ = 0;
    std::vector<uint8_t> image_;
    // The image as the terminal has it.
    std::vector<uint8_t> shown_;
    // For each register, its sixels along the band being written.
    std::vector<uint8_t> bits_;
    std::string out_;
};

} // namespace platform
