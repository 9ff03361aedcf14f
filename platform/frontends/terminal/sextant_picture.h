// The screen in sextant cells (2x3 pixels each, two colours a cell), and the bytes that take a
// terminal from one refresh to the next.
#pragma once

#include "platform/frontends/terminal/cell_writer.h"
#include "platform/frontends/terminal/terminal_colour.h"
#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "platform/pc/vga.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The character that shows a cell's sixths in its foreground colour where pattern has a bit (bit 0
// the top left, 1 the top right, 2 and 3 the middle row, 4 and 5 the bottom row) and in its
// background elsewhere: one of the 60 sextants of Unicode's Symbols for Legacy Computing
// (U+1FB00..U+1FB3B), or for the four patterns Unicode has elsewhere the space, the left and right
// half blocks and the full block.
std::string_view SextantCharacter(uint8_t pattern);

// Two colours for six: the pair, of the colours present, whose nearer one for each sixth (by
// squared distance in RGB) leaves the least error, the first such pair in the order the sixths
// first show them; each sixth takes the nearer of the two (the first on a tie). The background is
// the one the top left sixth takes, so the pattern's bit 0 is never set. With two colours or
// fewer every sixth is exact.
struct SextantCell {
    uint32_t Foreground = 0;
    uint32_t Background = 0;
    uint8_t Pattern = 0;
    friend bool operator==(const SextantCell&, const SextantCell&) = default;
};
SextantCell SplitSextant(const std::array<uint32_t, 6>& colours,
                         const std::array<RgbColour, 6>& rgb);

class SextantPicture final : public TerminalDrawing {
public:
    explicit SextantPicture(ColourDepth depth, PixelShape shape = PixelShape::Vga);

    // As TerminalPicture's: laid out centred in the shape (FitSextantPicture), every buffer sized
    // here; the next Render clears the terminal and draws every cell.
    void Layout(int terminalColumns, int terminalRows);
    void Fit(const TerminalSize& size) override {
        Layout(size.Columns, size.Rows);
    }
    const CellRectangle& Placement() const {
        return place_;
    }

    // The bytes that bring the terminal from the screen last rendered to this one, only the cells
    // that changed, inside one synchronized update; empty when no cell changed. Each sixth shows
    // the pixel under its centre, in 256 colours dithered at its own position. The bytes stay
    // valid until the next Render or Layout.
    std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) override;

private:
    void UpdateColours(const DacPalette& palette);
    void Clear();

    ColourDepth depth_;
    PixelShape shape_;
    int terminalColumns_ = 0;
    CellRectangle place_;
    // For each column of sixths, the pixel column it shows; for each row of sixths, the offset of
    // the pixel row it shows.
    std::vector<uint16_t> sourceColumns_;
    std::vector<uint32_t> sourceRows_;
    std::vector<SextantCell> shown_;
    std::vector<bool> drawn_;
    // For each dither position and palette index, its colour (0xRRGGBB, or the xterm entry
    // dithering picks there) and that colour's RGB.
    std::array<std::array<uint32_t, 256>, DitherPositions> colours_{};
    std::array<std::array<RgbColour, 256>, DitherPositions> rgb_{};
    DacPalette palette_{};
    bool paletteKnown_ = false;
    bool clearPending_ = true;
    std::string out_;
    CellWriter cells_{out_, depth_};
};

} // namespace platform
