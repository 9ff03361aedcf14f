// Drawing the screen with upper half blocks, sending only the cells that changed.
#include "platform/frontends/terminal/terminal_picture.h"

#include "platform/frontends/terminal/terminal_colour.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Never the colours of a real cell, so a cell holding it is drawn on the next refresh.
constexpr uint64_t NoCell = ~uint64_t{0};

// The longest a cell can take: a cursor move, both colours in 24 bits, and the block.
constexpr size_t MaxCellBytes = 64;
constexpr size_t MaxPreambleBytes = 40;

constexpr std::string_view UpperHalfBlock = "\u2580";
constexpr std::string_view ResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";

static_assert(sizeof(DacEntry) == 3, "the DAC's entries are compared as bytes");

uint64_t CellOf(uint32_t upper, uint32_t lower) {
    return uint64_t{upper} << 32 | lower;
}

} // namespace

TerminalPicture::TerminalPicture(ColourDepth depth, PixelShape shape)
    : depth_(depth), shape_(shape) {}

void TerminalPicture::Layout(int terminalColumns, int terminalRows) {
    terminalColumns_ = terminalColumns;
    place_ = FitPictureToCells(terminalColumns, terminalRows, shape_);
    const auto columns = static_cast<size_t>(place_.Columns);
    const auto halfRows = static_cast<size_t>(2 * place_.Rows);
    // Each cell shows the pixel under its centre.
    sourceColumns_.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
        sourceColumns_[c] = static_cast<uint16_t>((2 * c + 1) * ScreenWidth / (2 * columns));
    }
    sourceRows_.resize(halfRows);
    for (size_t h = 0; h < halfRows; ++h) {
        const auto y = (2 * h + 1) * ScreenHeight / (2 * halfRows);
        sourceRows_[h] = static_cast<uint32_t>(y * ScreenWidth);
    }
    shown_.assign(columns * static_cast<size_t>(place_.Rows), NoCell);
    out_.clear();
    out_.reserve(MaxPreambleBytes + MaxCellBytes * shown_.size());
    clearPending_ = true;
}

std::string_view TerminalPicture::Render(const uint8_t* videoMemory, const DacPalette& palette) {
    out_.clear();
    out_.append(BeginSynchronizedUpdate);
    UpdateColours(palette);
    if (clearPending_) {
        Clear();
    }
    const int columns = place_.Columns;
    for (int row = 0; row < place_.Rows; ++row) {
        const uint8_t* upper = videoMemory + sourceRows_[static_cast<size_t>(2 * row)];
        const uint8_t* lower = videoMemory + sourceRows_[static_cast<size_t>(2 * row + 1)];
        uint64_t* shown = &shown_[static_cast<size_t>(row * columns)];
        // Each half cell is a picture cell of its own for the dithering.
        const auto upperRow = static_cast<size_t>(DitherPosition(0, 2 * row));
        const auto lowerRow = static_cast<size_t>(DitherPosition(0, 2 * row + 1));
        for (int column = 0; column < columns; ++column) {
            const uint16_t x = sourceColumns_[static_cast<size_t>(column)];
            const auto across = static_cast<size_t>(DitherPosition(column, 0));
            const uint32_t top = colours_[upperRow + across][upper[x]];
            const uint32_t bottom = colours_[lowerRow + across][lower[x]];
            const uint64_t cell = CellOf(top, bottom);
            if (shown[column] == cell) {
                continue;
            }
            shown[column] = cell;
            cells_.MoveTo(place_.Left + column, place_.Top + row);
            // The block's own colour is the upper pixel, the cell's background the lower one.
            cells_.SetColours(top, bottom);
            cells_.Put(UpperHalfBlock, terminalColumns_);
        }
    }
    if (out_.size() == BeginSynchronizedUpdate.size()) {
        out_.clear();
    } else {
        out_.append(EndSynchronizedUpdate);
    }
    return out_;
}

void TerminalPicture::UpdateColours(const DacPalette& palette) {
    if (paletteKnown_ && std::memcmp(palette.data(), palette_.data(), sizeof(palette_)) == 0) {
        return;
    }
    palette_ = palette;
    paletteKnown_ = true;
    for (size_t i = 0; i < palette.size(); ++i) {
        const RgbColour rgb{ExpandDacValue(palette[i].Red), ExpandDacValue(palette[i].Green),
                            ExpandDacValue(palette[i].Blue)};
        for (int position = 0; position < DitherPositions; ++position) {
            colours_[static_cast<size_t>(position)][i] =
                depth_ == ColourDepth::TrueColour
                    ? uint32_t{rgb.Red} << 16 | uint32_t{rgb.Green} << 8 | rgb.Blue
                    : DitheredXtermColour(rgb, position);
        }
    }
}

// The bars around the picture are left in the terminal's own background.
void TerminalPicture::Clear() {
    out_.append(ResetAndClear);
    std::fill(shown_.begin(), shown_.end(), NoCell);
    cells_.Forget();
    clearPending_ = false;
}

} // namespace platform
