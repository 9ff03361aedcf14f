// Fitting the picture to the terminal at the monitor's 4:3 shape, or with square pixels.
#include "platform/frontends/terminal/terminal_layout.h"

#include <algorithm>
#include <cstdint>

namespace platform {

static_assert((3 * MaxPictureColumns + 4) / 8 == MaxPictureRows, "the largest picture is 4:3");
static_assert(2 * MaxPictureRows >= ScreenHeight,
              "the largest picture has a half row for every pixel row");

CellRectangle FitPictureToCells(int terminalColumns, int terminalRows, PixelShape shape) {
    if (terminalColumns <= 0 || terminalRows <= 0) {
        return {};
    }
    // However large the terminal (a pseudo-terminal may claim 65535 x 65535 cells), the picture
    // and its buffers stay the size that shows every pixel.
    const int widest = std::min(terminalColumns, MaxPictureColumns);
    const int tallest = std::min(terminalRows, MaxPictureRows);
    // Columns : 2 * Rows = 4 : 3 makes Rows = 3/8 Columns. The whole width with the rows it calls
    // for (rounded), when there are that many; otherwise the whole height with the columns it
    // calls for (rounded), which then always fit.
    int columns = widest;
    int rows = (3 * widest + 4) / 8;
    if (rows > tallest) {
        rows = tallest;
        columns = (16 * rows + 3) / 6;
    }
    if (shape == PixelShape::Square) {
        // Columns : 2 * Rows = 8 : 5 makes Rows = 5/16 Columns, the same way round.
        columns = widest;
        rows = (5 * widest + 8) / 16;
        if (rows > tallest) {
            rows = tallest;
            columns = std::min(widest, (32 * rows + 5) / 10);
        }
    }
    if (rows == 0) {
        return {};
    }
    return {(terminalColumns - columns) / 2, (terminalRows - rows) / 2, columns, rows};
}

namespace {

// The largest rectangle of Columns : Rows = across : down within widest x tallest, the other side
// rounded to the nearest whole cell.
CellRectangle FitShape(int widest, int tallest, int across, int down) {
    int columns = widest;
    int rows = (down * widest + across / 2) / across;
    if (rows > tallest) {
        rows = tallest;
        columns = std::min(widest, (across * rows + down / 2) / down);
    }
    return {0, 0, columns, rows};
}

} // namespace

static_assert((5 * MaxSextantColumns + 6) / 12 == MaxSextantRows,
              "the largest sextant picture has a sixth of a cell for every pixel");
static_assert(3 * MaxSextantRows >= ScreenHeight && 2 * MaxSextantColumns >= ScreenWidth);
static_assert((16 * MaxSextantRows + 2) / 5 == MaxSquareSextantColumns);

CellRectangle FitSextantPicture(int terminalColumns, int terminalRows, PixelShape shape) {
    if (terminalColumns <= 0 || terminalRows <= 0) {
        return {};
    }
    const bool square = shape == PixelShape::Square;
    const int widest =
        std::min(terminalColumns, square ? MaxSquareSextantColumns : MaxSextantColumns);
    const int tallest = std::min(terminalRows, MaxSextantRows);
    CellRectangle place =
        square ? FitShape(widest, tallest, 16, 5) : FitShape(widest, tallest, 12, 5);
    if (place.Rows == 0 || place.Columns == 0) {
        return {};
    }
    place.Left = (terminalColumns - place.Columns) / 2;
    place.Top = (terminalRows - place.Rows) / 2;
    return place;
}

CellRectangle FitPixelPicture(const TerminalSize& size, PixelShape shape) {
    if (size.Columns <= 0 || size.Rows <= 0) {
        return {};
    }
    const bool told = size.Width >= size.Columns && size.Height >= size.Rows;
    // Columns * cellWidth : Rows * cellHeight = across : down.
    const int64_t cellWidth = told ? size.Width : 1 * int64_t{size.Columns};
    const int64_t cellHeight = told ? size.Height : 2 * int64_t{size.Rows};
    const int64_t across = (shape == PixelShape::Square ? 8 : 4) * cellHeight * size.Columns;
    const int64_t down = (shape == PixelShape::Square ? 5 : 3) * cellWidth * size.Rows;
    // In cells: Rows = Columns * down / across.
    int64_t columns = size.Columns;
    int64_t rows = (columns * down + across / 2) / across;
    if (rows > size.Rows) {
        rows = size.Rows;
        columns = std::min<int64_t>(size.Columns, (rows * across + down / 2) / down);
    }
    if (rows == 0 || columns == 0) {
        return {};
    }
    return {static_cast<int>((size.Columns - columns) / 2),
            static_cast<int>((size.Rows - rows) / 2), static_cast<int>(columns),
            static_cast<int>(rows)};
}

} // namespace platform
