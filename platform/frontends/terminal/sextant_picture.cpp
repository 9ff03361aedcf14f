// Drawing the screen with sextants, two colours a cell, sending only the cells that changed.
//
// Written here rather than with libchafa's symbol canvas, which does not keep the colours: given a
// 2x3 picture of (200,30,0) on black in 24-bit mode with sextants, preprocessing off, the median
// colour extractor and no dithering, libchafa 1.12 drew the right sextant in 0x811300 on 0x300700,
// as it resamples the picture onto a grid of its own with smoothing first. The caption's one-pixel
// strokes on black are such cells. The split below keeps every cell of two colours exact and
// searches at most fifteen pairs otherwise.
#include "platform/frontends/terminal/sextant_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::string_view ResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view BeginSynchronizedUpdate = "\x1b[?2026h";
constexpr std::string_view EndSynchronizedUpdate = "\x1b[?2026l";

// The longest a cell can take: a cursor move, both colours in 24 bits, and a four-byte character.
constexpr size_t MaxCellBytes = 64;
constexpr size_t MaxPreambleBytes = 40;

// The patterns Unicode gives characters outside the sextant range.
constexpr uint8_t LeftHalf = 0b010101;
constexpr uint8_t RightHalf = 0b101010;
constexpr uint8_t Full = 0b111111;

struct SextantTable {
    std::array<std::array<char, 4>, 64> Bytes{};
    std::array<uint8_t, 64> Length{};
};

void Encode(SextantTable& table, uint8_t pattern, uint32_t codePoint) {
    auto& b = table.Bytes[pattern];
    if (codePoint < 0x80) {
        b[0] = static_cast<char>(codePoint);
        table.Length[pattern] = 1;
    } else if (codePoint < 0x10000) {
        b[0] = static_cast<char>(0xE0 | codePoint >> 12);
        b[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        table.Length[pattern] = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | codePoint >> 18);
        b[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        b[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        table.Length[pattern] = 4;
    }
}

// U+1FB00 is pattern 1 and the sextants follow in the order of their patterns, leaving out the
// two half blocks.
SextantTable MakeSextantTable() {
    SextantTable table;
    for (uint32_t pattern = 0; pattern < 64; ++pattern) {
        uint32_t codePoint = 0;
        if (pattern == 0) {
            codePoint = ' ';
        } else if (pattern == LeftHalf) {
            codePoint = 0x258C;
        } else if (pattern == RightHalf) {
            codePoint = 0x2590;
        } else if (pattern == Full) {
            codePoint = 0x2588;
        } else {
            codePoint = 0x1FB00 + pattern - 1 - (pattern > LeftHalf ? 1 : 0) -
                        (pattern > RightHalf ? 1 : 0);
        }
        Encode(table, static_cast<uint8_t>(pattern), codePoint);
    }
    return table;
}

const SextantTable Sextants = MakeSextantTable();

uint32_t Distance(const RgbColour& a, const RgbColour& b) {
    const int r = a.Red - b.Red;
    const int g = a.Green - b.Green;
    const int u = a.Blue - b.Blue;
    return static_cast<uint32_t>(r * r + g * g + u * u);
}

} // namespace

std::string_view SextantCharacter(uint8_t pattern) {
    const uint8_t p = pattern & Full;
    return {Sextants.Bytes[p].data(), Sextants.Length[p]};
}

SextantCell SplitSextant(const std::array<uint32_t, 6>& colours,
                         const std::array<RgbColour, 6>& rgb) {
    // The colours present, in the order the sixths first show them.
    std::array<size_t, 6> present{};
    size_t count = 0;
    for (size_t k = 0; k < 6; ++k) {
        bool seen = false;
        for (size_t i = 0; i < count; ++i) {
            seen = seen || colours[present[i]] == colours[k];
        }
        if (!seen) {
            present[count++] = k;
        }
    }
    if (count == 1) {
        return {colours[0], colours[0], 0};
    }
    size_t bestA = present[0];
    size_t bestB = present[1];
    if (count > 2) {
        uint32_t least = UINT32_MAX;
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                uint32_t error = 0;
                for (size_t k = 0; k < 6; ++k) {
                    error += std::min(Distance(rgb[k], rgb[present[i]]),
                                      Distance(rgb[k], rgb[present[j]]));
                }
                if (error < least) {
                    least = error;
                    bestA = present[i];
                    bestB = present[j];
                }
            }
        }
    }
    // Which of the pair each sixth takes: true for B.
    std::array<bool, 6> takesB{};
    for (size_t k = 0; k < 6; ++k) {
        takesB[k] = colours[k] == colours[bestB] ||
                    (colours[k] != colours[bestA] &&
                     Distance(rgb[k], rgb[bestB]) < Distance(rgb[k], rgb[bestA]));
    }
    SextantCell cell;
    cell.Background = takesB[0] ? colours[bestB] : colours[bestA];
    cell.Foreground = takesB[0] ? colours[bestA] : colours[bestB];
    for (size_t k = 1; k < 6; ++k) {
        if (takesB[k] != takesB[0]) {
            cell.Pattern = static_cast<uint8_t>(cell.Pattern | 1u << k);
        }
    }
    return cell;
}

SextantPicture::SextantPicture(ColourDepth depth, PixelShape shape)
    : depth_(depth), shape_(shape) {}

void SextantPicture::Layout(int terminalColumns, int terminalRows) {
    terminalColumns_ = terminalColumns;
    place_ = FitSextantPicture(terminalColumns, terminalRows, shape_);
    const auto across = static_cast<size_t>(2 * place_.Columns);
    const auto down = static_cast<size_t>(3 * place_.Rows);
    sourceColumns_.resize(across);
    for (size_t s = 0; s < across; ++s) {
        sourceColumns_[s] = static_cast<uint16_t>((2 * s + 1) * ScreenWidth / (2 * across));
    }
    sourceRows_.resize(down);
    for (size_t t = 0; t < down; ++t) {
        const auto y = (2 * t + 1) * ScreenHeight / (2 * down);
        sourceRows_[t] = static_cast<uint32_t>(y * ScreenWidth);
    }
    const size_t cells = static_cast<size_t>(place_.Columns) * static_cast<size_t>(place_.Rows);
    shown_.assign(cells, SextantCell{});
    drawn_.assign(cells, false);
    out_.clear();
    out_.reserve(MaxPreambleBytes + MaxCellBytes * cells);
    clearPending_ = true;
}

std::string_view SextantPicture::Render(const uint8_t* videoMemory, const DacPalette& palette) {
    out_.clear();
    out_.append(BeginSynchronizedUpdate);
    UpdateColours(palette);
    if (clearPending_) {
        Clear();
    }
    std::array<uint32_t, 6> colours{};
    std::array<RgbColour, 6> rgb{};
    for (int row = 0; row < place_.Rows; ++row) {
        for (int column = 0; column < place_.Columns; ++column) {
            for (int k = 0; k < 6; ++k) {
                const int x = 2 * column + k % 2;
                const int y = 3 * row + k / 2;
                const uint8_t index = videoMemory[sourceRows_[static_cast<size_t>(y)] +
                                                  sourceColumns_[static_cast<size_t>(x)]];
                const auto position = static_cast<size_t>(DitherPosition(x, y));
                colours[static_cast<size_t>(k)] = colours_[position][index];
                rgb[static_cast<size_t>(k)] = rgb_[position][index];
            }
            const SextantCell cell = SplitSextant(colours, rgb);
            const auto at = static_cast<size_t>(row * place_.Columns + column);
            if (drawn_[at] && shown_[at] == cell) {
                continue;
            }
            shown_[at] = cell;
            drawn_[at] = true;
            cells_.MoveTo(place_.Left + column, place_.Top + row);
            if (cell.Pattern == 0) {
                cells_.SetBackground(cell.Background);
            } else {
                cells_.SetColours(cell.Foreground, cell.Background);
            }
            cells_.Put(SextantCharacter(cell.Pattern), terminalColumns_);
        }
    }
    if (out_.size() == BeginSynchronizedUpdate.size()) {
        out_.clear();
    } else {
        out_.append(EndSynchronizedUpdate);
    }
    return out_;
}

void SextantPicture::UpdateColours(const DacPalette& palette) {
    if (paletteKnown_ && std::memcmp(palette.data(), palette_.data(), sizeof(palette_)) == 0) {
        return;
    }
    palette_ = palette;
    paletteKnown_ = true;
    for (size_t i = 0; i < palette.size(); ++i) {
        const RgbColour c{ExpandDacValue(palette[i].Red), ExpandDacValue(palette[i].Green),
                          ExpandDacValue(palette[i].Blue)};
        for (size_t position = 0; position < DitherPositions; ++position) {
            if (depth_ == ColourDepth::TrueColour) {
                colours_[position][i] = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
                rgb_[position][i] = c;
            } else {
                const uint8_t entry = DitheredXtermColour(c, static_cast<int>(position));
                colours_[position][i] = entry;
                rgb_[position][i] = XtermColour(entry);
            }
        }
    }
}

// The bars around the picture are left in the terminal's own background.
void SextantPicture::Clear() {
    out_.append(ResetAndClear);
    std::fill(drawn_.begin(), drawn_.end(), false);
    cells_.Forget();
    clearPending_ = false;
}

} // namespace platform
