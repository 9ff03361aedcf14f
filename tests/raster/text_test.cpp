// Bitmap text: FontBit, DrawChar and OutText, checked against pictures worked out from the table.
#include "platform/pc/pc.h"
#include "platform/pc/rom_font.h"
#include "raster/display.h"
#include "raster/text.h"
#include "tests/support/glyph_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using raster::BackBuffer;
using support::PaintCells;
using support::PaintGlyph;
using support::Picture;

// Where the picture first differs from the expected one, for a readable failure.
std::string FirstDifference(const Picture& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (BackBuffer[i] != expected[i]) {
            return "first difference at (" + std::to_string(i % raster::ScreenWidth) + ", " +
                   std::to_string(i / raster::ScreenWidth) + "): got " +
                   std::to_string(BackBuffer[i]) + ", expected " + std::to_string(expected[i]);
        }
    }
    return "none";
}

TEST(FontBit, ColumnZeroIsBitSevenOfTheRowByte) {
    for (int ch = 0; ch < platform::RomFontGlyphs; ++ch) {
        for (uint8_t row = 0; row < 8; ++row) {
            for (uint8_t col = 0; col < 8; ++col) {
                const bool ink = ((platform::RomFont[ch][row] >> (7 - col)) & 1) != 0;
                ASSERT_EQ(raster::FontBit(static_cast<uint8_t>(ch), col, row), ink)
                    << "code " << ch << ", column " << int{col} << ", row " << int{row};
            }
        }
    }
}

TEST(FontBit, ReadsTheRomByteOnEveryCall) {
    uint8_t* byte = platform::PhysicalAddress(platform::RomFontAddress + 'A' * 8 + 3);
    const uint8_t saved = *byte;
    *byte = 0x81;
    const bool left = raster::FontBit('A', 0, 3);
    const bool middle = raster::FontBit('A', 3, 3);
    const bool right = raster::FontBit('A', 7, 3);
    *byte = 0x00;
    const bool cleared = raster::FontBit('A', 0, 3);
    *byte = saved;
    EXPECT_TRUE(left);
    EXPECT_FALSE(middle);
    EXPECT_TRUE(right);
    EXPECT_FALSE(cleared);
}

TEST(FontBit, CodesBeyondTheTableAndColumnsBeyondTheCellHaveNoInk) {
    for (int ch = 128; ch < 256; ++ch) {
        for (uint8_t row = 0; row < 8; ++row) {
            for (uint8_t col = 0; col < 8; ++col) {
                ASSERT_FALSE(raster::FontBit(static_cast<uint8_t>(ch), col, row))
                    << "code " << ch << ", column " << int{col} << ", row " << int{row};
            }
        }
    }
    // The full-width underscore has ink in every column of its bottom row.
    ASSERT_TRUE(raster::FontBit('_', 7, 7));
    EXPECT_FALSE(raster::FontBit('_', 8, 7));
    EXPECT_FALSE(raster::FontBit('_', 255, 7));
}

TEST(DrawChar, InksExactlyTheGlyphsPixelsAndLeavesTheRest) {
    struct Case {
        int16_t x;
        int16_t y;
        uint8_t ch;
    };
    const Case cases[] = {
        {1, 1, 'A'},    {100, 50, 'g'}, {0, 0, 'W'},   {313, 191, '#'},
        {-5, -5, '@'},  {316, 196, 2},  {40, 40, 200}, {-8, 20, 'M'},
        {319, 20, 'M'}, {20, 199, 'M'}, {150, 90, 0},  {150, 90, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << int{c.ch} << " at (" << c.x << ", " << c.y << ")");
        Picture expected = support::PatternPicture();
        BackBuffer = expected;
        raster::DrawChar(c.x, c.y, c.ch, 0);
        PaintGlyph(expected, c.x, c.y, c.ch, 0);
        EXPECT_TRUE(BackBuffer == expected) << FirstDifference(expected);
    }
}

// Both forms of OutText: each must keep every rule.
struct TextRoutine {
    const char* Name;
    void (*Draw)(int16_t x, int16_t y, raster::ShortString text, uint8_t c);
};
const TextRoutine TextRoutines[] = {
    {"OutText", raster::OutText},
    {"OutTextReference", raster::OutTextReference},
};

TEST(OutText, DrawsItsCellsLeftToRightWithTheCharacterZeroRules) {
    using namespace std::string_literals;
    const std::string forty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    struct Case {
        const char* name;
        int16_t x;
        int16_t y;
        std::string text;
        // The characters whose cells are drawn, the first at x, the next at x + 8 and so on.
        std::string cells;
    };
    const Case cases[] = {
        {"one letter at (1, 1)", 1, 1, "A", "A"},
        {"at (0, 0) the cell loses its column 0 and row 0", 0, 0, "A", "A"},
        {"a word", 17, 30, "Kalidrome", "Kalidrome"},
        {"forty characters: the last cell keeps columns 313..318, nothing wraps", 1, 100, forty,
         forty},
        {"an empty text draws character 0 only", 40, 40, "", "\0"s},
        {"a character 0 later on ends the text", 60, 60, "AB\0CD"s, "AB"},
        {"a character 0 first is drawn and does not end the text", 60, 70, "\0AB"s, "\0AB"s},
        {"from a negative position the visible cells still land 8 apart", -12, -3, "Wxyz", "Wxyz"},
        {"past the right edge nothing is drawn", 319, 10, "MMMM", "MMMM"},
        {"codes above 127 take a cell each and draw nothing", 10, 150, "\xC9\xCD\xBB!",
         "\xC9\xCD\xBB!"},
    };
    for (const TextRoutine& routine : TextRoutines) {
        SCOPED_TRACE(routine.Name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Picture expected = support::PatternPicture();
            BackBuffer = expected;
            routine.Draw(c.x, c.y, raster::ShortString(c.text), 255);
            PaintCells(expected, c.x, c.y, c.cells, 255);
            EXPECT_TRUE(BackBuffer == expected) << FirstDifference(expected);
        }
    }
}

// A text of 255 characters has no room for the closing character 0 and is drawn to its very end;
// a longer one was cut to its first 255 on the way in. The cells from x = -1999 put characters
// 250..254 at columns 1..33, the rest off screen to the left.
TEST(OutText, DrawsAll255CharactersOfAFullText) {
    std::string full;
    for (int k = 0; k < 255; ++k) {
        full += static_cast<char>('A' + k % 26);
    }
    full[254] = '#';
    for (const std::string& text : {full, full + "extra"}) {
        SCOPED_TRACE(testing::Message() << text.size() << " characters given");
        Picture expected = support::PatternPicture();
        BackBuffer = expected;
        const raster::ShortString shown(text);
        raster::OutText(-1999, 20, shown, 9);
        PaintCells(expected, 1, 20, std::string_view(full).substr(250), 9);
        EXPECT_TRUE(BackBuffer == expected) << FirstDifference(expected);
        EXPECT_EQ(shown.View(), full) << "the caller's text changed";
    }
}

// The text travels by value, so nothing the drawing does can reach the caller's copy.
static_assert(std::is_same_v<decltype(&raster::OutText),
                             void (*)(int16_t, int16_t, raster::ShortString, uint8_t)>);

// OutText stores exactly what the cell-by-cell reference stores, for texts of any characters and
// length at any position: inside the picture, across its edges and far outside, where the 16-bit
// cell positions wrap.
TEST(OutText, PropertyMatchesTheReference) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> code(0, 255);
    std::uniform_int_distribution<int> nearX(-20, 330);
    std::uniform_int_distribution<int> nearY(-10, 210);
    std::uniform_int_distribution<int> anywhere(-32768, 32767);
    std::bernoulli_distribution far(0.1);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            // Mostly printable characters, some 0s and codes above 127.
            const int ch = code(random);
            text += static_cast<char>(ch < 200 ? 32 + ch % 95 : ch);
        }
        const auto x = static_cast<int16_t>(far(random) ? anywhere(random) : nearX(random));
        const auto y = static_cast<int16_t>(far(random) ? anywhere(random) : nearY(random));
        const auto c = static_cast<uint8_t>(code(random));
        SCOPED_TRACE(::testing::Message() << "\"" << text << "\" at " << x << ", " << y);
        const Picture background = support::PatternPicture();
        BackBuffer = background;
        raster::OutTextReference(x, y, raster::ShortString(text), c);
        const Picture expected = BackBuffer;
        BackBuffer = background;
        raster::OutText(x, y, raster::ShortString(text), c);
        ASSERT_TRUE(BackBuffer == expected) << FirstDifference(expected);
    }
}

} // namespace
