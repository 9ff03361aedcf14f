// The terminal's picture in sextants: the stream read back into cells and the cells into pixels.
#include "platform/frontends/terminal/sextant_picture.h"
#include "platform/frontends/terminal/terminal_colour.h"
#include "platform/frontends/terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::CellRectangle;
using platform::ColourDepth;
using platform::DacPalette;
using platform::PixelShape;
using platform::RgbColour;
using platform::SextantCell;
using platform::SextantPicture;

// The tests feed what SextantPicture renders to CellTerminal, which keeps cells, cursor and
// colours as a real terminal would. SixthColour then turns a cell back into the colours of its six
// parts, and these are compared with the pixels that SourceColumn and SourceRow pick from the
// screen. The terminal's state lasts from one Feed to the next, so a partial refresh is judged on
// top of what was drawn before, and Touched tells which cells the last one drew. Each picture is
// laid out before it is rendered.
constexpr int Width = 320;
constexpr int Height = 200;
using Screen = std::vector<uint8_t>;

// The pattern each character stands for, from Unicode's own list of names written out here: a
// sextant's name lists its sixths, numbered 1..6 row by row (BLOCK SEXTANT-1 is U+1FB00).
std::map<std::u32string, uint8_t> PatternsByCharacter() {
    std::map<std::u32string, uint8_t> patterns;
    patterns[U" "] = 0;
    // Bit k stands for sixth k, counted row by row from the top left. Even bits are therefore the
    // left column and odd bits the right, which makes 0b010101 the left half block.
    patterns[U"\u258C"] = 0b010101;
    patterns[U"\u2590"] = 0b101010;
    patterns[U"\u2588"] = 0b111111;
    // The sextants follow the order of the patterns but leave out the four that have older
    // characters: blank, full and the two halves. Pattern 20 is U+1FB13, 21 is skipped, and 22 is
    // U+1FB14.
    char32_t next = 0x1FB00;
    for (int pattern = 1; pattern < 63; ++pattern) {
        if (pattern != 0b010101 && pattern != 0b101010) {
            patterns[std::u32string(1, next++)] = static_cast<uint8_t>(pattern);
        }
    }
    EXPECT_EQ(next, char32_t{0x1FB3C}) << "60 sextants";
    return patterns;
}

// A terminal that understands exactly what a refresh may send: cursor moves, colours in 24 bits
// or xterm entries, a reset with a clear, the synchronized update, and characters.
class CellTerminal {
public:
    // A colour is kept as the number that was sent, either packed 24-bit or an xterm entry, and
    // the test has to know which. The flag is separate because 0 is a valid colour in both.
    struct Cell {
        bool Drawn = false;
        char32_t Character = 0;
        uint32_t Foreground = 0;
        uint32_t Background = 0;
        bool ForegroundSet = false;
    };

    // Starts with no cursor position and no colours, so the first refresh has to send both before
    // any character.
    CellTerminal(int columns, int rows)
        : columns_(columns), rows_(rows),
          cells_(static_cast<size_t>(columns) * static_cast<size_t>(rows)) {}

    // Only the set of touched cells starts afresh here, while cells, cursor and colours carry
    // over. A failed assertion inside Escape or Put leaves just that function, and the reading
    // goes on with the next piece.
    void Feed(std::string_view bytes) {
        touched_.clear();
        size_t i = 0;
        while (i < bytes.size()) {
            // Has to be tested before the general case: its final letter is not among those
            // searched for there, so the search would run on into a later sequence.
            if (bytes.substr(i, 8) == "\x1b[?2026h" || bytes.substr(i, 8) == "\x1b[?2026l") {
                i += 8;
            } else if (bytes.substr(i, 2) == "\x1b[") {
                const size_t end = bytes.find_first_of("HJm", i + 2);
                ASSERT_NE(end, std::string_view::npos) << "unfinished escape sequence";
                Escape(bytes[end], bytes.substr(i + 2, end - i - 2));
                i = end + 1;
            } else {
                const auto lead = static_cast<uint8_t>(bytes[i]);
                // The first byte of a UTF-8 character tells its length: below 0x80 one byte, below
                // 0xE0 two, below 0xF0 three, otherwise four.
                const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                ASSERT_LE(i + length, bytes.size());
                // The mask drops the length marks of the first byte. For U+2588, sent as E2 96 88,
                // it leaves 2, and the two further bytes add six bits each: 0x96, then 0x2588.
                char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
                for (size_t k = 1; k < length; ++k) {
                    c = c << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
                }
                // A line break or a tab would move a real cursor in ways this terminal does not
                // follow, so none may be sent.
                ASSERT_GE(c, char32_t{0x20}) << "a control character at " << i;
                Put(c);
                i += length;
            }
        }
    }

    const Cell& At(int column, int row) const {
        return cells_[static_cast<size_t>(row * columns_ + column)];
    }
    // Holds row * columns + column for each cell. Being a set, it counts a cell drawn twice only
    // once.
    const std::set<int>& Touched() const {
        return touched_;
    }

private:
    // Numbers are gathered first and the final letter then decides their meaning: a move, a clear
    // or colours.
    void Escape(char final, std::string_view parameters) {
        // Starting with one 0 makes an empty list equal to a single 0, so a bare m is a reset too.
        std::vector<uint32_t> n{0};
        for (const char c : parameters) {
            if (c == ';') {
                n.push_back(0);
            } else {
                ASSERT_TRUE(c >= '0' && c <= '9') << parameters;
                n.back() = n.back() * 10 + static_cast<uint32_t>(c - '0');
            }
        }
        if (final == 'H') {
            ASSERT_EQ(n.size(), 2u);
            // Positions are sent from 1, row first, and kept from 0. The range check here is the
            // only one for the lower edge, since Put never moves down.
            row_ = static_cast<int>(n[0]) - 1;
            column_ = static_cast<int>(n[1]) - 1;
            ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
        } else if (final == 'J') {
            ASSERT_EQ(parameters, "2");
            // Clearing makes every cell undrawn but leaves the cursor and the colours as they
            // were.
            std::fill(cells_.begin(), cells_.end(), Cell{});
        } else if (n.size() == 1 && n[0] == 0) {
            // Only the flags are cleared. The old numbers stay but may not be used: Put refuses to
            // draw until a background is chosen again.
            foregroundSet_ = false;
            backgroundSet_ = false;
        } else {
            // One sequence may set both colours. "38;2;1;2;3;48;5;7" takes two turns, the first
            // using five numbers and the second three.
            for (size_t k = 0; k < n.size();) {
                ASSERT_TRUE(n[k] == 38 || n[k] == 48) << parameters;
                const bool background = n[k] == 48;
                uint32_t colour = 0;
                if (n[k + 1] == 2) {
                    ASSERT_LE(k + 5, n.size());
                    // Packed in the same way as TrueColourOf does it, so the two can be compared
                    // directly.
                    colour = n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4];
                    k += 5;
                } else {
                    ASSERT_EQ(n[k + 1], 5u);
                    colour = n[k + 2];
                    k += 3;
                }
                (background ? background_ : foreground_) = colour;
                (background ? backgroundSet_ : foregroundSet_) = true;
            }
        }
    }

    void Put(char32_t c) {
        // The column is -1 at the start and after a full row, so a character without a fresh move
        // fails here.
        ASSERT_TRUE(row_ >= 0 && column_ >= 0 && column_ < columns_) << "no cursor position";
        ASSERT_TRUE(backgroundSet_) << "a cell drawn in the terminal's own background";
        Cell& cell = cells_[static_cast<size_t>(row_ * columns_ + column_)];
        // The foreground may be unset at this point, as a blank cell does not show it. SixthColour
        // checks the flag where it does.
        cell = {true, c, foreground_, background_, foregroundSet_};
        touched_.insert(row_ * columns_ + column_);
        ++column_;
        if (column_ == columns_) {
            // The cursor counts as lost after the last column. A stream that relied on wrapping to
            // the next row would fail at its next character.
            column_ = -1;
        }
    }

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    std::set<int> touched_;
    int column_ = -1;
    int row_ = -1;
    uint32_t foreground_ = 0;
    uint32_t background_ = 0;
    bool foregroundSet_ = false;
    bool backgroundSet_ = false;
};

// The table is built on the first call and kept, as it is searched again for each sixth of every
// cell.
const std::map<std::u32string, uint8_t>& Patterns() {
    static const std::map<std::u32string, uint8_t> patterns = PatternsByCharacter();
    return patterns;
}

// The colour the terminal shows at sixth k (0..5, row by row) of a cell.
uint32_t SixthColour(const CellTerminal::Cell& cell, int k) {
    const auto found = Patterns().find(std::u32string(1, cell.Character));
    EXPECT_NE(found, Patterns().end())
        << "not a sextant cell: U+" << std::hex << static_cast<uint32_t>(cell.Character);
    // The expectation above does not return, so an unknown character is taken as blank here
    // instead of reading past the end of the map.
    const uint8_t pattern = found == Patterns().end() ? 0 : found->second;
    const bool ink = (pattern >> k & 1) != 0;
    // A foreground is needed only for sixths drawn in it.
    EXPECT_TRUE(!ink || cell.ForegroundSet);
    return ink ? cell.Foreground : cell.Background;
}

// A random palette of distinct colours, six bits a component.
DacPalette RandomPalette(std::mt19937& random) {
    DacPalette palette{};
    std::set<uint32_t> used;
    for (auto& entry : palette) {
        // Drawn again until the colour is new. If two indices shared a colour, a wrong pixel could
        // pass for the right one. With 262,144 colours for 256 entries, repeats are rare and the
        // loop is short.
        do {
            entry = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                     static_cast<uint8_t>(random() % 64)};
        } while (!used.insert(uint32_t{entry.Red} << 16 | entry.Green << 8 | entry.Blue).second);
    }
    return palette;
}

uint32_t TrueColourOf(const DacPalette& palette, uint8_t index) {
    const platform::DacEntry& e = palette[index];
    return uint32_t{platform::ExpandDacValue(e.Red)} << 16 |
           uint32_t{platform::ExpandDacValue(e.Green)} << 8 | platform::ExpandDacValue(e.Blue);
}

// Undoes the packing of TrueColourOf: 0x123456 gives 0x12, 0x34 and 0x56, the casts dropping the
// higher bits.
RgbColour RgbOf(uint32_t colour) {
    return {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
            static_cast<uint8_t>(colour)};
}

// The square of the distance, without the root, because errors are only summed and compared. The
// differences are taken as int since they can be negative, and the largest result is 3 * 255 * 255
// = 195,075.
uint32_t Distance(RgbColour a, RgbColour b) {
    const int r = a.Red - b.Red;
    const int g = a.Green - b.Green;
    const int u = a.Blue - b.Blue;
    return static_cast<uint32_t>(r * r + g * g + u * u);
}

// The pixel that sixth (x, y) of the picture shows, by the same rule as the window's nearest
// scaling: the one under its centre.
int SourceColumn(int x, int across) {
    // The centre of sixth x lies at x + 1/2, and doubling both sides keeps that in whole numbers.
    // With 320 across, sixth x is pixel x; with 160 across, sixth 0 shows pixel 1 and sixth 1
    // shows pixel 3.
    return (2 * x + 1) * Width / (2 * across);
}
int SourceRow(int y, int down) {
    // With 201 sixths for 200 rows, both y = 100 and y = 101 give row 100, and from there each
    // sixth shows the row above its own number.
    return (2 * y + 1) * Height / (2 * down);
}

// Drawn in 24-bit colour at the largest size, every sixth is one pixel: a picture of two colours
// (the caption's strokes on black are) comes back exactly, every one of its 64,000 pixels.
TEST(SextantPicture, At160x67EveryPixelOfATwoColourPictureComesBackExactly) {
    std::mt19937 random(7);
    const DacPalette palette = RandomPalette(random);
    Screen screen(Width * Height);
    for (uint8_t& pixel : screen) {
        // About one pixel in five takes entry 70. RandomPalette keeps the two colours distinct, so
        // confusing them cannot go unseen.
        pixel = random() % 5 == 0 ? 70 : 0;
    }
    SextantPicture picture(ColourDepth::TrueColour);
    picture.Layout(160, 67);
    const CellRectangle place = picture.Placement();
    ASSERT_EQ(place, (CellRectangle{0, 0, 160, 67}));
    CellTerminal terminal(160, 67);
    terminal.Feed(picture.Render(screen.data(), palette));
    // These show that the sampling reaches the whole screen. The comparison in the loop uses the
    // same rule to find its pixels and would not notice one that is skipped.
    std::set<int> rowsShown;
    std::set<int> columnsShown;
    for (int y = 0; y < 3 * place.Rows; ++y) {
        for (int x = 0; x < 2 * place.Columns; ++x) {
            const int sx = SourceColumn(x, 2 * place.Columns);
            const int sy = SourceRow(y, 3 * place.Rows);
            rowsShown.insert(sy);
            columnsShown.insert(sx);
            // Adding Left and Top is not needed because the placement was asserted to start at 0,
            // 0. Sixth (5, 4) is in cell (2, 1), where it is number 1 * 2 + 1 = 3.
            const CellTerminal::Cell& cell = terminal.At(x / 2, y / 3);
            ASSERT_TRUE(cell.Drawn);
            ASSERT_EQ(SixthColour(cell, y % 3 * 2 + x % 2),
                      TrueColourOf(palette, screen[static_cast<size_t>(sy * Width + sx)]))
                << "sixth " << x << "," << y;
        }
    }
    EXPECT_EQ(rowsShown.size(), static_cast<size_t>(Height)) << "every pixel row is shown";
    EXPECT_EQ(columnsShown.size(), static_cast<size_t>(Width)) << "every pixel column is shown";
}

// With any number of colours: a cell of two or fewer is exact, and any other is split with no
// more error than the best pair of its own colours gives (worked out here by brute force), each
// sixth in the nearer of the two.
TEST(SextantPicture, EachCellIsExactOrTheBestSplitOfItsColours) {
    for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Xterm256}) {
        SCOPED_TRACE(depth == ColourDepth::TrueColour ? "24-bit" : "256 colours");
        std::mt19937 random(11);
        const DacPalette palette = RandomPalette(random);
        Screen screen(Width * Height);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                // Blocks of few colours and of many, as faces and their edges give.
                const bool busy = (x / 16 + y / 12) % 3 == 0;
                // Quiet parts use only entries 40 to 42 in blocks of 14 by 10 pixels, so many
                // cells there hold one or two colours. Busy blocks draw from all 256. Both kinds
                // are needed for the two counts at the end.
                screen[static_cast<size_t>(y * Width + x)] =
                    static_cast<uint8_t>(busy ? random() % 256 : (x / 14 + y / 10) % 3 + 40);
            }
        }
        // The first size gives every pixel a sixth, the second has fewer sixths than pixels and
        // tests the sampling too.
        for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{160, 67}, {80, 24}}) {
            SCOPED_TRACE(testing::Message() << columns << "x" << rows);
            SextantPicture picture(depth);
            picture.Layout(columns, rows);
            const CellRectangle place = picture.Placement();
            CellTerminal terminal(columns, rows);
            terminal.Feed(picture.Render(screen.data(), palette));
            int exactCells = 0;
            int splitCells = 0;
            for (int row = 0; row < place.Rows; ++row) {
                for (int column = 0; column < place.Columns; ++column) {
                    const CellTerminal::Cell& cell =
                        terminal.At(place.Left + column, place.Top + row);
                    ASSERT_TRUE(cell.Drawn);
                    // The colours the six sixths should have, in the order of SixthColour: k = 5
                    // is the right column of the third row.
                    std::vector<uint32_t> wanted;
                    for (int k = 0; k < 6; ++k) {
                        const int x = 2 * column + k % 2;
                        const int y = 3 * row + k / 2;
                        const uint8_t index =
                            screen[static_cast<size_t>(SourceRow(y, 3 * place.Rows) * Width +
                                                       SourceColumn(x, 2 * place.Columns))];
                        const RgbColour c = RgbOf(TrueColourOf(palette, index));
                        // In 256 colours the goal is the dithered entry, not the true colour. It
                        // depends on the sixth's position in the picture, so even one flat colour
                        // can want different entries within a cell.
                        wanted.push_back(
                            depth == ColourDepth::TrueColour
                                ? TrueColourOf(palette, index)
                                : platform::DitheredXtermColour(c, platform::DitherPosition(x, y)));
                    }
                    // The numbers are packed colours in one depth and palette entries in the
                    // other. Entries lying close together say nothing about their colours, so both
                    // are turned into RGB before measuring.
                    const auto rgb = [&](uint32_t colour) {
                        return depth == ColourDepth::TrueColour
                                   ? RgbOf(colour)
                                   : platform::XtermColour(static_cast<int>(colour));
                    };
                    const std::set<uint32_t> distinct(wanted.begin(), wanted.end());
                    uint32_t error = 0;
                    for (int k = 0; k < 6; ++k) {
                        const uint32_t shown = SixthColour(cell, k);
                        if (distinct.size() <= 2) {
                            ASSERT_EQ(shown, wanted[static_cast<size_t>(k)]);
                        }
                        // Holds for split cells as well: their two colours are picked from those
                        // wanted, never mixed from them.
                        ASSERT_TRUE(distinct.contains(shown)) << "a colour not in the cell";
                        error += Distance(rgb(shown), rgb(wanted[static_cast<size_t>(k)]));
                    }
                    if (distinct.size() <= 2) {
                        ++exactCells;
                        continue;
                    }
                    ++splitCells;
                    // Tries every pair, a colour with itself included. With at most six colours
                    // that is 36 pairs, and each wanted colour counts with the nearer of the two.
                    uint32_t best = UINT32_MAX;
                    for (const uint32_t a : distinct) {
                        for (const uint32_t b : distinct) {
                            uint32_t e = 0;
                            for (const uint32_t w : wanted) {
                                e += std::min(Distance(rgb(w), rgb(a)), Distance(rgb(w), rgb(b)));
                            }
                            best = std::min(best, e);
                        }
                    }
                    // Since a cell shows at most two of its own colours, its error cannot be below
                    // the best. Being equal proves that the pair is as good as any and that no
                    // sixth went to the farther colour.
                    ASSERT_EQ(error, best) << "cell " << column << "," << row;
                }
            }
            // Without these the test could pass with one of the two rules never tried.
            EXPECT_GT(exactCells, 0);
            EXPECT_GT(splitCells, 0);
        }
    }
}

TEST(SextantPicture, SendsOnlyTheCellsThatChanged) {
    std::mt19937 random(3);
    const DacPalette palette = RandomPalette(random);
    Screen screen(Width * Height, 0);
    SextantPicture picture(ColourDepth::TrueColour);
    picture.Layout(160, 67);
    CellTerminal terminal(160, 67);
    terminal.Feed(picture.Render(screen.data(), palette));
    EXPECT_EQ(terminal.Touched().size(), 160u * 67u);
    EXPECT_EQ(picture.Render(screen.data(), palette), "") << "nothing changed, nothing sent";
    // Pixel (101, 50) is sixth (101, 50) at full size (201 rows of sixths for 200 pixel rows
    // repeat one row further down): the bottom right sixth of cell (50, 16).
    screen[50 * Width + 101] = 9;
    terminal.Feed(picture.Render(screen.data(), palette));
    // Cell (50, 16) has index 16 * 160 + 50 = 2610. The sets must be equal, so a neighbour drawn
    // along with it would fail.
    EXPECT_EQ(terminal.Touched(), (std::set<int>{16 * 160 + 50}));
    EXPECT_EQ(SixthColour(terminal.At(50, 16), 5), TrueColourOf(palette, 9));
    // The cell is sent as a whole, so the other five sixths have to come out in their old colour.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(SixthColour(terminal.At(50, 16), k), TrueColourOf(palette, 0));
    }
    // A new layout clears and draws everything afresh.
    picture.Layout(160, 67);
    // The size is the one already in use and the screen is unchanged, so it is the call to Layout
    // itself that makes everything go again.
    terminal.Feed(picture.Render(screen.data(), palette));
    EXPECT_EQ(terminal.Touched().size(), 160u * 67u);
}

TEST(SextantPicture, EveryPatternHasItsOwnCharacter) {
    std::set<std::string> characters;
    // Six sixths, each on or off, give 64 patterns.
    for (int pattern = 0; pattern < 64; ++pattern) {
        const std::string character(platform::SextantCharacter(static_cast<uint8_t>(pattern)));
        characters.insert(character);
        std::u32string decoded;
        const auto lead = static_cast<uint8_t>(character[0]);
        // The same decoding as in CellTerminal::Feed. The mask is taken from the number of bytes,
        // with one-byte characters standing for themselves.
        char32_t c = character.size() == 1 ? lead : lead & (0xFF >> (character.size() + 1));
        for (size_t k = 1; k < character.size(); ++k) {
            c = c << 6 | (static_cast<uint8_t>(character[k]) & 0x3F);
        }
        const auto found = Patterns().find(std::u32string(1, c));
        ASSERT_NE(found, Patterns().end()) << pattern;
        // Being different is not enough: each character must also be the one whose shape is this
        // pattern.
        EXPECT_EQ(found->second, pattern);
    }
    EXPECT_EQ(characters.size(), 64u);
}

TEST(SextantLayout, FitsKnownTerminals) {
    struct Case {
        int Columns;
        int Rows;
        PixelShape Shape;
        CellRectangle Place;
    };
    // A cell is two sixths wide and three high, so 4:3 needs 160 columns for 200 / 3 rows, about
    // 2.4 columns a row. In 80x50 the width is the limit: 80 / 2.4 gives 33 rows, with (50 - 33) /
    // 2 = 8 above. Larger terminals keep 160x67 and centre it, as 240x70 does with 40 on the left
    // and 1 above. Square pixels take up to 214 columns. A single cell is too small and gives an
    // empty place.
    const Case cases[] = {
        {160, 67, PixelShape::Vga, {0, 0, 160, 67}},
        {240, 70, PixelShape::Vga, {40, 1, 160, 67}},
        {80, 24, PixelShape::Vga, {11, 0, 58, 24}},
        {80, 50, PixelShape::Vga, {0, 8, 80, 33}},
        {214, 67, PixelShape::Square, {0, 0, 214, 67}},
        {80, 24, PixelShape::Square, {1, 0, 77, 24}},
        {1000, 1000, PixelShape::Vga, {420, 466, 160, 67}},
        {3, 1, PixelShape::Vga, {0, 0, 3, 1}},
        {1, 1, PixelShape::Vga, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows);
        EXPECT_EQ(platform::FitSextantPicture(c.Columns, c.Rows, c.Shape), c.Place);
    }
}

} // namespace
