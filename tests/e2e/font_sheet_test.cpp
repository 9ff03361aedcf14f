// kalidrome-font-sheet: the sheet of every glyph that a person looks at to judge the character set.
#include "platform/pc/rom_font.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the kalidrome-font-sheet program as a separate process and judges it by its exit status,
// its error text and the PNG it writes. The expected picture is worked out from the
// platform::RomFont table, with PositionOf giving each glyph's corner, so a wrong shape and a
// misplaced cell both show up. The failing runs tell two exit statuses apart: 2 for a bad command
// line, 1 for an output that can't be written.
constexpr uint8_t Ink = 15;
constexpr uint8_t CellColour = 8;

// The sheet's grid: sixteen codes a line, 12 pixels apart, from column 28; the printable lines
// from row 14, the control codes' from row 102, then a line for code 127 alone.
struct CellPosition {
    int X;
    int Y;
};

// Code 0x41 is column 1 of the third printable line, so its corner is (40, 38); code 127 lands at
// (208, 126).
CellPosition PositionOf(int code) {
    const int x = 28 + (code % 16) * 12;
    if (code >= 0x20 && code < 0x7F) {
        return {x, 14 + (code / 16 - 2) * 12};
    }
    return {x, code == 0x7F ? 126 : 102 + (code / 16) * 12};
}

TEST(FontSheet, ShowsEveryGlyphInItsOwnCell) {
    const support::ScratchDir scratch;
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-font-sheet", scratch.PathOf("sheet.png")};
    const support::ProcessResult result = support::RunProcess(options);
    ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;

    support::IndexedPng sheet;
    std::string error;
    ASSERT_TRUE(support::ReadIndexedPng(scratch.PathOf("sheet.png"), sheet, &error)) << error;
    // The grid reaches only to x 215 and y 133, so a sheet of this size holds every cell.
    ASSERT_EQ(sheet.Width, 320);
    ASSERT_EQ(sheet.Height, 200);
    for (int code = 0; code < platform::RomFontGlyphs; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const CellPosition cell = PositionOf(code);
        int wrong = 0;
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                // The top bit is the leftmost pixel: a row byte of 0x81 inks columns 0 and 7.
                const bool ink = (platform::RomFont[code][row] & (0x80 >> col)) != 0;
                // Background pixels count too, so stray ink fails as surely as missing ink.
                wrong += sheet.At(cell.X + col, cell.Y + row) != (ink ? Ink : CellColour) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the glyph in the cell at (" << cell.X
                            << ", " << cell.Y << ")";
    }
}

TEST(FontSheet, WantsExactlyOneOutputPath) {
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-font-sheet"};
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_NE(result.Stderr.find("usage: kalidrome-font-sheet OUTPUT.png"), std::string::npos);
}

TEST(FontSheet, ReportsAnOutputThatCannotBeWritten) {
    const support::ScratchDir scratch;
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-font-sheet",
                    scratch.PathOf("missing-directory/sheet.png")};
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_NE(result.Stderr.find("kalidrome-font-sheet: "), std::string::npos);
}

} // namespace
