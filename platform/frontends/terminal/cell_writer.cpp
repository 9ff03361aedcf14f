// The escape sequences that put coloured characters into a terminal's cells.
#include "platform/frontends/terminal/cell_writer.h"

namespace platform {

// No cell has column or row -1, so the next MoveTo is certain to send its sequence.
void CellWriter::Forget() {
    column_ = -1;
    row_ = -1;
    coloursKnown_ = false;
    foregroundKnown_ = false;
}

// Cells count from 0 here but from 1 in the terminal: column 9, row 4 sends "5;10H".
void CellWriter::MoveTo(int column, int row) {
    if (column == column_ && row == row_) {
        return;
    }
    out_.append("\x1b[");
    AppendNumber(static_cast<uint32_t>(row + 1));
    out_.push_back(';');
    AppendNumber(static_cast<uint32_t>(column + 1));
    out_.push_back('H');
    column_ = column;
    row_ = row;
}

void CellWriter::SetColours(uint32_t foreground, uint32_t background) {
    const bool newForeground = !foregroundKnown_ || foreground != foreground_;
    // coloursKnown_ vouches for the background alone, since SetBackground sets it without choosing
    // a foreground.
    const bool newBackground = !coloursKnown_ || background != background_;
    if (!newForeground && !newBackground) {
        return;
    }
    out_.append("\x1b[");
    if (newForeground) {
        AppendColour(foreground, false);
    }
    if (newForeground && newBackground) {
        out_.push_back(';');
    }
    if (newBackground) {
        AppendColour(background, true);
    }
    out_.push_back('m');
    foreground_ = foreground;
    background_ = background;
    foregroundKnown_ = true;
    coloursKnown_ = true;
}

// Leaves the foreground and its known flag untouched, so a run of blanks doesn't force the next
// character's colour to be sent again.
void CellWriter::SetBackground(uint32_t background) {
    if (coloursKnown_ && background == background_) {
        return;
    }
    out_.append("\x1b[");
    AppendColour(background, true);
    out_.push_back('m');
    background_ = background;
    coloursKnown_ = true;
}

// Expects a character one cell wide, however many bytes it has. A MoveTo must come first whenever
// the column is -1, or the increment would pass for column 0.
void CellWriter::Put(std::string_view character, int terminalColumns) {
    out_.append(character);
    ++column_;
    if (column_ >= terminalColumns) {
        column_ = -1;
    }
}

// Appends parameters only; the caller supplies the escape and the final 'm'. In true colour,
// foreground 0xFF8000 gives "38;2;255;128;0".
void CellWriter::AppendColour(uint32_t colour, bool background) {
    out_.append(background ? "48;" : "38;");
    if (depth_ == ColourDepth::TrueColour) {
        out_.append("2;");
        AppendNumber(colour >> 16);
        out_.push_back(';');
        AppendNumber(colour >> 8 & 0xFF);
        out_.push_back(';');
        AppendNumber(colour & 0xFF);
    } else {
        out_.append("5;");
        AppendNumber(colour);
    }
}

void CellWriter::AppendNumber(uint32_t n) {
    // Ten digits hold the largest uint32_t, 4294967295. They come out lowest first and are copied
    // backwards.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) {
        out_.push_back(digits[--count]);
    }
}

} // namespace platform
