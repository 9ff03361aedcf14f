// Where the 320x200 picture goes on a terminal of a given size.
#pragma once

#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/pc/vga.h"

namespace platform {

// A rectangle of terminal cells, counted from 0 at the top left. Each cell shows two pixel rows
// with the upper-half-block character, so the picture is Columns wide and 2 * Rows tall in half
// cells, which are about square on a terminal whose cells are twice as tall as wide.
struct CellRectangle {
    int Left = 0;
    int Top = 0;
    int Columns = 0;
    int Rows = 0;
    friend bool operator==(const CellRectangle&, const CellRectangle&) = default;
};

// One column a pixel and, at 4:3, 240 half rows for the 200 pixel rows: every pixel has cells of
// its own, and a larger picture would only repeat them.
constexpr int MaxPictureColumns = ScreenWidth;
constexpr int MaxPictureRows = 120;

// The shape of the picture on the terminal is a PixelShape (platform/pc/screen.h): the VGA
// monitor's 4:3, or square pixels (8:5).

// The largest rectangle of the shape (Columns : 2 * Rows, to the nearest whole cell) that fits the
// terminal and MaxPictureColumns x MaxPictureRows, centred on the terminal. Empty on a terminal
// too small for one row.
CellRectangle FitPictureToCells(int terminalColumns, int terminalRows,
                                PixelShape shape = PixelShape::Vga);

// For a picture the terminal scales itself (kitty's images): the largest rectangle of whole cells
// whose pixels are of the shape (4:3, or 8:5 for square pixels), from the size of a cell in
// pixels where the terminal tells it and cells twice as tall as wide where it does not; any
// number of cells, centred on the terminal. Empty on a terminal of no cells.
CellRectangle FitPixelPicture(const TerminalSize& size, PixelShape shape = PixelShape::Vga);

// With sextants (2x3 pixels a cell) every pixel has a sixth of a cell of its own from 160 x 67
// cells on. Each sixth is then one VGA pixel, and on a terminal whose cells are twice as tall as
// wide it is 4/3 as tall as it is wide, against the 6/5 of a pixel on the VGA's 4:3 monitor: so at
// 4:3 the picture keeps that shape, Columns : Rows = 12 : 5 (6:5 on screen, 11% taller than 4:3),
// rather than drop a tenth of the rows, which would break the caption's strokes. Square pixels
// keep the 8:5 of the half blocks, which calls for 214 x 67 cells to show every pixel.
constexpr int MaxSextantColumns = ScreenWidth / 2;
constexpr int MaxSextantRows = (ScreenHeight + 2) / 3;
constexpr int MaxSquareSextantColumns = 214;

// The largest rectangle of sextant cells of the shape that fits the terminal and the sizes above,
// centred on the terminal. Empty on a terminal too small for one row.
CellRectangle FitSextantPicture(int terminalColumns, int terminalRows,
                                PixelShape shape = PixelShape::Vga);

} // namespace platform
