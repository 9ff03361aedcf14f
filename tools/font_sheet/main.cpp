// kalidrome-font-sheet: every glyph of the ROM character set, drawn by the system's own text
// operations into the back buffer and written as an indexed PNG to look at.
//
// Usage: kalidrome-font-sheet OUTPUT.png
#include "platform/formats/png_file.h"
#include "platform/pc/vga.h"
#include "raster/display.h"
#include "raster/short_string.h"
#include "raster/text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Colours of the VGA's default palette, so the sheet needs no palette of its own.
constexpr uint8_t Ink = 15;       // white
constexpr uint8_t CellColour = 8; // dark grey: shows where each 8x8 cell lies
constexpr uint8_t LabelColour = 14;

constexpr int GlyphsPerLine = 16;
constexpr int Pitch = 12;
constexpr int GridX = 28;

// The cell's own background, so a glyph's use of its eighth column and row can be seen.
void FillCell(int x, int y) {
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            raster::PutPixel(x + col, y + row, CellColour);
        }
    }
}

raster::ShortString HexLabel(int code) {
    constexpr char Digits[] = "0123456789ABCDEF";
    raster::ShortString label;
    label.Append(Digits[code / 16]);
    label.Append(Digits[code % 16]);
    return label;
}

// One line of the grid: the codes first .. last (all in one group of 16) in their columns,
// labelled with the code of the group's first column.
void DrawGridLine(int y, int first, int last) {
    raster::OutText(2, static_cast<int16_t>(y), HexLabel(first & ~15), LabelColour);
    for (int code = first; code <= last; ++code) {
        const int x = GridX + (code % GlyphsPerLine) * Pitch;
        FillCell(x, y);
        raster::DrawChar(static_cast<int16_t>(x), static_cast<int16_t>(y),
                         static_cast<uint8_t>(code), Ink);
    }
}

void DrawSheet() {
    raster::ClearBuffer();
    raster::OutText(2, 2, "Printable 20h..7Eh", LabelColour);
    int y = 14;
    for (int first = 0x20; first < 0x7F; first += GlyphsPerLine) {
        DrawGridLine(y, first, first + GlyphsPerLine - 1 < 0x7E ? first + GlyphsPerLine - 1 : 0x7E);
        y += Pitch;
    }
    y += 4;
    raster::OutText(2, static_cast<int16_t>(y), "Control 00h..1Fh and 7Fh", LabelColour);
    y += Pitch;
    DrawGridLine(y, 0x00, 0x0F);
    y += Pitch;
    DrawGridLine(y, 0x10, 0x1F);
    y += Pitch;
    DrawGridLine(y, 0x7F, 0x7F);
    y += Pitch + 4;
    // Running text, as the demo shows it: cells side by side with no spacing.
    const char* const samples[] = {
        "Kalidrome_ Flat shading_ 60 fps",         "Visit: demo.example.org Author: zt48",
        "Pack my box with five dozen liquor jugs", "SPHINX OF BLACK QUARTZ, JUDGE MY VOW!?",
        "0123456789 (a+b)*c=[d/e]-{f|g};<h>~@#$%",
    };
    for (const char* sample : samples) {
        raster::OutText(1, static_cast<int16_t>(y), sample, Ink);
        y += 9;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kalidrome-font-sheet OUTPUT.png\n");
        return 2;
    }
    DrawSheet();
    std::string error;
    if (!platform::WriteIndexedPng(argv[1], raster::BackBuffer.data(), raster::ScreenWidth,
                                   raster::ScreenHeight, platform::DefaultPalette(),
                                   platform::PixelAspect::Square, &error)) {
        std::fprintf(stderr, "kalidrome-font-sheet: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
