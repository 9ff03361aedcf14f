// The escape sequences that put coloured characters into a terminal's cells, sending no cursor
// move or colour the terminal already has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class ColourDepth {
    Xterm256,   // the fixed entries of the xterm 256-colour palette, ordered dithering between them
    TrueColour, // 24-bit: the DAC's six-bit values widened to eight
};

// Appends to a refresh's bytes, remembering where the cursor stands and which colours are
// selected as far as the bytes sent tell, so that a run of cells along a row costs only its
// characters. A colour is 0xRRGGBB or an xterm entry, as the depth says.
class CellWriter {
public:
    CellWriter(std::string& out, ColourDepth depth) : out_(out), depth_(depth) {}

    // After a clear of the terminal (or anything else the writer did not see): nothing known.
    void Forget();
    void MoveTo(int column, int row);
    // The character's own colour and the cell's background; SetBackground for a blank.
    void SetColours(uint32_t foreground, uint32_t background);
    void SetBackground(uint32_t background);
    // One character (UTF-8) at the cursor, which moves one cell on. A character in the last of
    // terminalColumns leaves the cursor waiting to wrap: where the next one would go is the
    // terminal's business, so the next cell moves there itself.
    void Put(std::string_view character, int terminalColumns);

private:
    void AppendColour(uint32_t colour, bool background);
    void AppendNumber(uint32_t n);

    std::string& out_;
    ColourDepth depth_;
    int column_ = -1;
    int row_ = -1;
    bool coloursKnown_ = false;
    uint32_t foreground_ = 0;
    uint32_t background_ = 0;
    bool foregroundKnown_ = false;
};

} // namespace platform
