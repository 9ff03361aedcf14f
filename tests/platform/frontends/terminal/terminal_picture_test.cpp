// The terminal's picture: the cells each refresh sends, and the colours it sends them in.
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/terminal_colour.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "platform/frontends/terminal/terminal_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::CellRectangle;
using platform::ColourDepth;
using platform::DacPalette;
using platform::RgbColour;
using platform::TerminalPicture;

// The source picture is 320 x 200, one palette index a byte, stored row by row: pixel (x, y) is at
// y * Width + x.
constexpr int Width = 320;
constexpr int Height = 200;
using Screen = std::vector<uint8_t>;

// A terminal just capable enough to show what TerminalPicture sends, and strict about it: any
// sequence a refresh should never contain is a failure.
class MiniTerminal {
public:
    // Drawn tells a cell never drawn from one drawn in colour 0. The colours are either packed
    // 24-bit values or 256-colour numbers, whichever the sequence carried, so only terminals fed
    // at the same colour depth compare meaningfully.
    struct Cell {
        bool Drawn = false;
        uint32_t Foreground = 0;
        uint32_t Background = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    MiniTerminal(int columns, int rows)
        : columns_(columns), rows_(rows),
          cells_(static_cast<size_t>(columns) * static_cast<size_t>(rows)) {}

    // Applies one refresh on top of what earlier ones left: cells, cursor and colours persist
    // between calls, and only the touched set starts empty. An ASSERT in Escape or Put returns
    // from that helper alone, so parsing goes on after such a failure. Empty input draws nothing
    // and passes.
    void Feed(std::string_view bytes) {
        touched_.clear();
        size_t i = 0;
        while (i < bytes.size()) {
            // The two synchronized update sequences must be matched before the general escape
            // branch: that one looks for H, J or m and would run past their final h or l into the
            // next sequence.
            if (bytes.substr(i, 8) == "\x1b[?2026h") {
                ASSERT_EQ(i, 0u) << "a refresh opens its synchronized update first";
                synchronized_ = true;
                i += 8;
            } else if (bytes.substr(i, 8) == "\x1b[?2026l") {
                ASSERT_TRUE(synchronized_);
                ASSERT_EQ(i + 8, bytes.size()) << "a refresh closes its synchronized update last";
                synchronized_ = false;
                i += 8;
            } else if (bytes.substr(i, 2) == "\x1b[") {
                // Only H, J and m are accepted as final bytes. With another one, the search runs
                // on to a later match, and the stray characters then fail as parameters in
                // Numbers.
                const size_t end = bytes.find_first_of("HJm", i + 2);
                ASSERT_NE(end, std::string_view::npos) << "unfinished escape sequence";
                Escape(bytes[end], bytes.substr(i + 2, end - i - 2));
                i = end + 1;
            } else if (bytes.substr(i, 3) == "\u2580") {
                Put();
                // U+2580 takes three bytes in UTF-8.
                i += 3;
            } else {
                FAIL() << "unexpected byte " << static_cast<int>(bytes[i]) << " at " << i;
            }
        }
        EXPECT_FALSE(synchronized_) << "a synchronized update left open";
    }

    const Cell& At(int column, int row) const {
        return cells_[static_cast<size_t>(row * columns_ + column)];
    }
    // The cells the last Feed drew, as row * columns + column.
    const std::set<int>& Touched() const {
        return touched_;
    }
    // Stays true once set; Feed does not reset it.
    bool Wrapped() const {
        return wrapped_;
    }
    // Also lasts across feeds, so it speaks for a particular refresh only when the terminal had
    // not been cleared before.
    bool Cleared() const {
        return cleared_;
    }
    bool Synchronized() const {
        return synchronized_;
    }
    // Leaves out cursor, current colours and touched cells, so a terminal updated in steps can
    // equal one drawn in a single refresh.
    bool SameCells(const MiniTerminal& other) const {
        return cells_ == other.cells_;
    }

private:
    // Splits at semicolons, an absent number counting as 0: "38;5;12" gives {38, 5, 12}, and empty
    // text gives {0}, which makes a bare m a colour reset.
    static std::vector<uint32_t> Numbers(std::string_view text) {
        std::vector<uint32_t> numbers{0};
        for (const char c : text) {
            if (c == ';') {
                numbers.push_back(0);
            } else {
                EXPECT_TRUE(c >= '0' && c <= '9') << "not a number in " << text;
                numbers.back() = numbers.back() * 10 + static_cast<uint32_t>(c - '0');
            }
        }
        return numbers;
    }

    void Escape(char final, std::string_view parameters) {
        const std::vector<uint32_t> n = Numbers(parameters);
        if (final == 'H') {
            // Both coordinates must be given. They count from 1 on the wire and from 0 here, so
            // "1;9" is row 0, column 8; an explicit 0 becomes -1 and fails the range check.
            ASSERT_EQ(n.size(), 2u);
            row_ = static_cast<int>(n[0]) - 1;
            column_ = static_cast<int>(n[1]) - 1;
            ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_)
                << "cursor moved off the terminal to " << parameters;
        } else if (final == 'J') {
            // Only erasing the whole screen is accepted. It returns cells to undrawn and leaves
            // the cursor and colours alone.
            ASSERT_EQ(parameters, "2");
            std::fill(cells_.begin(), cells_.end(), Cell{});
            cleared_ = true;
        } else {
            Colours(n);
        }
    }

    // One sequence may set several colours, so each branch skips the parameters it used. For
    // 38;2;1;2;3;48;5;9 the foreground becomes 0x010203 and i moves to 4; the loop steps to the 48
    // at 5, and the background becomes 9.
    void Colours(const std::vector<uint32_t>& n) {
        for (size_t i = 0; i < n.size(); ++i) {
            if (n[i] == 0) {
                // After a reset neither colour is known, so Put fails until both have been set
                // again.
                foreground_ = background_ = Unset;
                continue;
            }
            ASSERT_TRUE(n[i] == 38 || n[i] == 48) << "unexpected SGR " << n[i];
            uint32_t& target = n[i] == 38 ? foreground_ : background_;
            ASSERT_LT(i + 1, n.size());
            if (n[i + 1] == 5) {
                ASSERT_LT(i + 2, n.size());
                // The colour number is stored as it is, not turned into RGB; the 256-colour test
                // compares against such numbers.
                target = n[i + 2];
                i += 2;
            } else {
                ASSERT_EQ(n[i + 1], 2u);
                ASSERT_LT(i + 4, n.size());
                target = n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
                i += 4;
            }
        }
    }

    // Draws an upper half block: the foreground colours the upper half of the cell and the
    // background the lower, so one cell shows two half rows of the picture.
    void Put() {
        ASSERT_TRUE(synchronized_) << "a cell drawn outside the synchronized update";
        ASSERT_TRUE(row_ >= 0 && column_ >= 0) << "a cell drawn before the cursor was placed";
        ASSERT_NE(foreground_, Unset);
        ASSERT_NE(background_, Unset);
        // The cursor may rest one past the last column. Wrapping waits for the next cell, so a row
        // that ends exactly at the terminal's edge does not count as wrapped.
        if (column_ >= columns_) {
            // What a terminal does after its last column: the picture must never rely on it.
            wrapped_ = true;
            column_ = 0;
            ++row_;
            ASSERT_LT(row_, rows_);
        }
        const int index = row_ * columns_ + column_;
        cells_[static_cast<size_t>(index)] = {true, foreground_, background_};
        touched_.insert(index);
        ++column_;
    }

    // Outside both ranges of real colours, 24-bit values and 0 to 255, so it cannot be mistaken
    // for one.
    static constexpr uint32_t Unset = 0xFFFFFFFF;
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    std::set<int> touched_;
    // Minus one means not yet placed: Put fails until a cursor move has arrived.
    int column_ = -1;
    int row_ = -1;
    uint32_t foreground_ = Unset;
    uint32_t background_ = Unset;
    bool wrapped_ = false;
    bool cleared_ = false;
    bool synchronized_ = false;
};

// 256 entries that all differ, so a cell's colour tells which palette index it shows.
DacPalette DistinctPalette() {
    DacPalette palette{};
    for (int i = 0; i < 256; ++i) {
        // Red holds the index modulo 64 and green its group of 64, which together identify it, all
        // within the 0 to 63 range of a DAC value. Index 130 gives {2, 40, 61}.
        palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i % 64),
                                           static_cast<uint8_t>(i / 64 * 20),
                                           static_cast<uint8_t>(63 - i % 64)};
    }
    return palette;
}

// Packs red, green and blue in the same order as MiniTerminal::Colours, so the results compare
// directly with a cell's true colour.
uint32_t TrueColourOf(const platform::DacEntry& e) {
    return uint32_t{platform::ExpandDacValue(e.Red)} << 16 |
           uint32_t{platform::ExpandDacValue(e.Green)} << 8 | platform::ExpandDacValue(e.Blue);
}

// The palette index whose 24-bit colour is rgb.
int IndexOf(const DacPalette& palette, uint32_t rgb) {
    for (int i = 0; i < 256; ++i) {
        if (TrueColourOf(palette[static_cast<size_t>(i)]) == rgb) {
            return i;
        }
    }
    // No entry has this colour. As a pixel row, -1 lies in no half row's share, so InShare rejects
    // it.
    return -1;
}

// The callback returns a byte, so coordinates or sums above 255 wrap: pixel column 256 gets index
// 0 again.
Screen MakeScreen(uint8_t (*colour)(int x, int y)) {
    Screen screen(Width * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            screen[static_cast<size_t>(y * Width + x)] = colour(x, y);
        }
    }
    return screen;
}

// The pixels a cell of a columns x (2 * rows) picture stands for, as half-open ranges: the pixel it
// shows must lie inside its own share of the picture.
bool InShare(int pixel, int cell, int cells, int pixels) {
    // Both bounds are multiplied out to stay in whole numbers. With 64 cells for 320 pixels, cell
    // 1 accepts pixels 5 to 9. With 240 half rows for 200 pixel rows, half row 1 accepts rows 0
    // and 1, since its share straddles both.
    return pixel * cells > cell * pixels - cells && pixel * cells < (cell + 1) * pixels;
}

// Renders screen on a fresh picture laid out for columns x rows and shows it on a fresh terminal.
MiniTerminal RenderFresh(int columns, int rows, const Screen& screen, const DacPalette& palette,
                         ColourDepth depth = ColourDepth::TrueColour) {
    // The reference for the incremental tests: with no earlier refresh to build on, this picture
    // has to send every cell it wants shown.
    TerminalPicture picture(depth);
    picture.Layout(columns, rows);
    MiniTerminal terminal(columns, rows);
    terminal.Feed(picture.Render(screen.data(), palette));
    return terminal;
}

TEST(TerminalPicture, EachCellShowsAPixelOfItsOwnShare) {
    struct Case {
        int Columns;
        int Rows;
    };
    // These cover pictures smaller than the source, the 320 x 120 maximum, and a terminal beyond
    // it, where 400 x 150 leaves margins on all four sides that must stay undrawn.
    const Case cases[] = {{80, 24}, {120, 40}, {320, 120}, {400, 150}, {33, 7}};
    const DacPalette palette = DistinctPalette();
    // Columns in one picture and rows in the other, each pixel's index its own coordinate.
    const Screen columnsScreen = MakeScreen([](int x, int) { return static_cast<uint8_t>(x); });
    // Pixel rows end at 199, so unlike the columns each has an index of its own.
    const Screen rowsScreen = MakeScreen([](int, int y) { return static_cast<uint8_t>(y); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows);
        const CellRectangle place = platform::FitPictureToCells(c.Columns, c.Rows);
        const MiniTerminal byColumn = RenderFresh(c.Columns, c.Rows, columnsScreen, palette);
        const MiniTerminal byRow = RenderFresh(c.Columns, c.Rows, rowsScreen, palette);
        EXPECT_FALSE(byColumn.Wrapped());
        for (int row = 0; row < c.Rows; ++row) {
            for (int column = 0; column < c.Columns; ++column) {
                const int col = column - place.Left;
                const int r = row - place.Top;
                const bool inside = col >= 0 && col < place.Columns && r >= 0 && r < place.Rows;
                const MiniTerminal::Cell& cell = byColumn.At(column, row);
                ASSERT_EQ(cell.Drawn, inside) << "cell " << column << "," << row;
                if (!inside) {
                    continue;
                }
                // The pixel columns 0..255 are told apart by their colour; 256..319 repeat them.
                const int x = IndexOf(palette, cell.Foreground);
                // The second alternative does not loosen the check for indices above 63: x + 256
                // is then at least 320, past the last pixel column, and lies in no share.
                ASSERT_TRUE(InShare(x, col, place.Columns, Width) ||
                            InShare(x + 256, col, place.Columns, Width))
                    << "column " << col << " shows pixel column " << x;
                // The colour depends on x alone, so both halves of a cell must agree.
                ASSERT_EQ(cell.Background, cell.Foreground);
                const MiniTerminal::Cell& rowCell = byRow.At(column, row);
                const int upper = IndexOf(palette, rowCell.Foreground);
                const int lower = IndexOf(palette, rowCell.Background);
                // A cell in row r stands for half rows 2r and 2r + 1 of the picture's 2 * Rows.
                ASSERT_TRUE(InShare(upper, 2 * r, 2 * place.Rows, Height))
                    << "half row " << 2 * r << " shows pixel row " << upper;
                ASSERT_TRUE(InShare(lower, 2 * r + 1, 2 * place.Rows, Height))
                    << "half row " << 2 * r + 1 << " shows pixel row " << lower;
            }
        }
    }
}

TEST(TerminalPicture, ALosslessTerminalShowsEveryPixel) {
    // On 320 x 120 cells every pixel column and every pixel row appears somewhere.
    const DacPalette palette = DistinctPalette();
    const Screen rowsScreen = MakeScreen([](int, int y) { return static_cast<uint8_t>(y); });
    const MiniTerminal terminal = RenderFresh(320, 120, rowsScreen, palette);
    std::set<int> rowsShown;
    for (int row = 0; row < 120; ++row) {
        // Column 0 is enough, because this screen is the same across each row. The 240 half rows
        // repeat some of the 200 pixel rows, and the set counts each once.
        rowsShown.insert(IndexOf(palette, terminal.At(0, row).Foreground));
        rowsShown.insert(IndexOf(palette, terminal.At(0, row).Background));
    }
    EXPECT_EQ(rowsShown.size(), 200u);
    EXPECT_FALSE(terminal.Wrapped());
}

TEST(TerminalPicture, SendsOnlyTheCellsThatChanged) {
    const DacPalette palette = DistinctPalette();
    // Neighbouring pixels differ under x ^ y, so cells taken from the wrong place are likely to
    // show.
    Screen screen = MakeScreen([](int x, int y) { return static_cast<uint8_t>(x ^ y); });
    TerminalPicture picture(ColourDepth::TrueColour);
    picture.Layout(120, 40);
    const CellRectangle place = picture.Placement();
    MiniTerminal terminal(120, 40);
    terminal.Feed(picture.Render(screen.data(), palette));
    EXPECT_TRUE(terminal.Cleared());
    EXPECT_EQ(terminal.Touched().size(), static_cast<size_t>(place.Columns * place.Rows));

    // Render compares with what it last sent, so an unchanged screen and palette yield no bytes at
    // all, not even an empty synchronized update.
    EXPECT_TRUE(picture.Render(screen.data(), palette).empty()) << "nothing changed";

    // A block of the picture changes colour: only cells over it may be sent again.
    constexpr int X0 = 100, X1 = 140, Y0 = 50, Y1 = 90;
    for (int y = Y0; y < Y1; ++y) {
        for (int x = X0; x < X1; ++x) {
            screen[static_cast<size_t>(y * Width + x)] = 7;
        }
    }
    terminal.Feed(picture.Render(screen.data(), palette));
    EXPECT_FALSE(terminal.Touched().empty());
    for (const int index : terminal.Touched()) {
        const int col = index % 120 - place.Left;
        const int r = index / 120 - place.Top;
        // The cell's share must overlap the block, widened by one pixel on each side. With 107
        // columns for 320 pixels that admits columns 33 to 47, and the row check below admits rows
        // 9 to 18.
        EXPECT_TRUE(col * Width < (X1 + 1) * place.Columns &&
                    (col + 1) * Width > (X0 - 1) * place.Columns)
            << "column " << col << " is nowhere near the change";
        EXPECT_TRUE(2 * r * Height < (Y1 + 1) * 2 * place.Rows &&
                    (2 * r + 2) * Height > (Y0 - 1) * 2 * place.Rows)
            << "row " << r << " is nowhere near the change";
    }
    // And what the terminal shows is what a fresh start would show.
    EXPECT_TRUE(terminal.SameCells(RenderFresh(120, 40, screen, palette)));
}

TEST(TerminalPicture, APaletteChangeRedrawsTheCellsOfThatEntry) {
    DacPalette palette = DistinctPalette();
    // Index 1 fills the left half and index 0 the right.
    const Screen screen = MakeScreen([](int x, int) { return static_cast<uint8_t>(x < 160); });
    TerminalPicture picture(ColourDepth::TrueColour);
    picture.Layout(80, 24);
    MiniTerminal terminal(80, 24);
    terminal.Feed(picture.Render(screen.data(), palette));

    // The screen's bytes stay the same, so a refresh that compared only palette indices would miss
    // this change.
    palette[1] = {63, 0, 0};
    terminal.Feed(picture.Render(screen.data(), palette));
    const CellRectangle place = picture.Placement();
    // The picture is 64 x 24 cells with five pixel columns to a cell, so the edge at x = 160 falls
    // exactly between cells 31 and 32: 32 * 24 = 768 cells change.
    EXPECT_EQ(terminal.Touched().size(), static_cast<size_t>(place.Columns / 2 * place.Rows));
    EXPECT_EQ(terminal.At(place.Left, place.Top).Foreground, 0xFF0000u);
    EXPECT_TRUE(terminal.SameCells(RenderFresh(80, 24, screen, palette)));
}

TEST(TerminalPicture, ANewLayoutClearsAndDrawsEverythingAfresh) {
    const DacPalette palette = DistinctPalette();
    const Screen screen = MakeScreen([](int x, int y) { return static_cast<uint8_t>(x + y); });
    TerminalPicture picture(ColourDepth::TrueColour);
    picture.Layout(120, 40);
    MiniTerminal large(120, 40);
    large.Feed(picture.Render(screen.data(), palette));

    picture.Layout(80, 24);
    // This terminal starts blank, so any cell left out because of the previous layout would remain
    // undrawn and fail the comparison.
    MiniTerminal terminal(80, 24);
    terminal.Feed(picture.Render(screen.data(), palette));
    EXPECT_TRUE(terminal.Cleared());
    EXPECT_TRUE(terminal.SameCells(RenderFresh(80, 24, screen, palette)));
}

// A screen of one entry in 256 colours is that entry's dither pattern: each half cell shows the
// entry dithered at its own position, so the pattern repeats every four cells and half cells.
TEST(TerminalPicture, In256ColoursEachEntryIsDitheredByPosition) {
    const DacPalette palette = DistinctPalette();
    // Both ends of the palette and the edges of its first groups of 64, where red falls back to 0
    // and green steps up.
    for (const int index : {0, 1, 63, 64, 130, 255}) {
        SCOPED_TRACE(index);
        const Screen screen(Width * Height, static_cast<uint8_t>(index));
        const platform::DacEntry& e = palette[static_cast<size_t>(index)];
        const RgbColour rgb{platform::ExpandDacValue(e.Red), platform::ExpandDacValue(e.Green),
                            platform::ExpandDacValue(e.Blue)};
        const MiniTerminal terminal = RenderFresh(80, 24, screen, palette, ColourDepth::Xterm256);
        for (int row = 0; row < 24; ++row) {
            // On 80 x 24 the picture is 64 columns wide from column 8, with no margin above or
            // below.
            for (int column = 8; column < 72; ++column) {
                const int across = column - 8;
                // Dither positions count from the picture's left edge, and vertically in half
                // rows: cell row 3 uses 6 for its upper half and 7 for its lower.
                ASSERT_EQ(terminal.At(column, row).Foreground,
                          platform::DitheredXtermColour(
                              rgb, platform::DitherPosition(across, 2 * row)));
                ASSERT_EQ(terminal.At(column, row).Background,
                          platform::DitheredXtermColour(
                              rgb, platform::DitherPosition(across, 2 * row + 1)));
            }
        }
    }
}

TEST(TerminalPicture, AHugeTerminalGetsTheLargestPictureCentred) {
    const Screen screen(Width * Height, 3);
    TerminalPicture picture(ColourDepth::TrueColour);
    picture.Layout(65535, 65535);
    EXPECT_EQ(picture.Placement(), (CellRectangle{32607, 32707, 320, 120}));
    // The bytes are searched directly, because a MiniTerminal of this size would need over four
    // billion cells.
    const std::string bytes(picture.Render(screen.data(), DistinctPalette()));
    size_t blocks = 0;
    for (size_t at = bytes.find("\u2580"); at != std::string::npos;
         at = bytes.find("\u2580", at + 1)) {
        ++blocks;
    }
    EXPECT_EQ(blocks, 320u * 120u);
    // A cursor move starts each row, at the picture's left edge, rows 32708 to 32827 from 1.
    for (int row = 0; row < 120; ++row) {
        // Cursor positions count from 1, so Top 32707 and Left 32607 are sent as 32708 and 32608.
        const std::string move = "\x1b[" + std::to_string(32708 + row) + ";32608H";
        // The failure message drops the escape byte, which would otherwise act on the terminal
        // showing it.
        ASSERT_NE(bytes.find(move), std::string::npos) << move.substr(1);
    }
    // Row 32828 would be the first below the picture.
    EXPECT_EQ(bytes.find("\x1b[32828;"), std::string::npos);
    EXPECT_TRUE(picture.Render(screen.data(), DistinctPalette()).empty());
}

TEST(TerminalPicture, ATerminalTooSmallGetsOnlyCleared) {
    const Screen screen(Width * Height, 3);
    TerminalPicture picture(ColourDepth::TrueColour);
    picture.Layout(1, 1);
    // An empty placement still resets the colours and clears the screen, so nothing drawn earlier
    // stays visible. The clear belongs to the new layout and is sent once: the next refresh is
    // empty.
    EXPECT_EQ(picture.Render(screen.data(), DistinctPalette()),
              "\x1b[?2026h\x1b[0m\x1b[2J\x1b[?2026l");
    EXPECT_TRUE(picture.Render(screen.data(), DistinctPalette()).empty());
}

} // namespace
