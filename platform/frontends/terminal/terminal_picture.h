// The screen in half-block cells, and the bytes that take a terminal from one refresh to the next.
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

class TerminalPicture final : public TerminalDrawing {
public:
    explicit TerminalPicture(ColourDepth depth, PixelShape shape = PixelShape::Vga);

    // Lays the picture out on a terminal of this size, centred in the picture's shape. Every buffer
    // is sized here, so a refresh never allocates; the next Render clears the terminal and draws
    // every cell.
    void Layout(int terminalColumns, int terminalRows);
    void Fit(const TerminalSize& size) override {
        Layout(size.Columns, size.Rows);
    }
    const CellRectangle& Placement() const {
        return place_;
    }

    // The bytes that bring the terminal from the screen last rendered to this one: cursor moves,
    // colour changes and upper half blocks for the cells that changed, and nothing else, inside
    // one synchronized update (DEC private mode 2026), so a terminal that honours it never shows a
    // refresh half drawn; others ignore the mode. Empty when no cell changed. The bytes stay valid
    // until the next Render or Layout.
    std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) override;

private:
    void UpdateColours(const DacPalette& palette);
    void Clear();

    ColourDepth depth_;
    PixelShape shape_;
    int terminalColumns_ = 0;
    CellRectangle place_;
    // For each column of cells, the pixel column it shows; for each half-cell row, the offset of
    // the pixel row it shows. Nearest neighbour, as the window scales.
    std::vector<uint16_t> sourceColumns_;
    std::vector<uint32_t> sourceRows_;
    // For each cell, its upper and lower colours as last drawn.
    std::vector<uint64_t> shown_;
    // For each dither position and palette index, its colour: 0xRRGGBB (the same at every
    // position), or the xterm entry that dithering picks there.
    std::array<std::array<uint32_t, 256>, DitherPositions> colours_{};
    DacPalette palette_{};
    bool paletteKnown_ = false;
    bool clearPending_ = true;
    std::string out_;
    CellWriter cells_{out_, depth_};
};

} // namespace platform
