// The ROM character set: its placement in the stand-in PC's memory and the shapes of its glyphs.
#include "platform/pc/pc.h"
#include "platform/pc/rom_font.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using platform::RomFont;

bool HasInk(int ch) {
    for (const uint8_t bits : RomFont[ch]) {
        if (bits != 0) {
            return true;
        }
    }
    return false;
}

std::string Name(int ch) {
    std::string name = "code " + std::to_string(ch);
    if (std::isprint(ch)) {
        name += std::string(" '") + static_cast<char>(ch) + "'";
    }
    return name;
}

TEST(RomFont, SitsInMemoryAt0FFA6EhWithOnlyZerosAfterIt) {
    const uint8_t* rom = platform::PhysicalAddress(platform::RomFontAddress);
    for (int ch = 0; ch < platform::RomFontGlyphs; ++ch) {
        for (int row = 0; row < 8; ++row) {
            ASSERT_EQ(rom[ch * 8 + row], RomFont[ch][row]) << Name(ch) << ", row " << row;
        }
    }
    // Codes 128..255 read the bytes after the table, up to code 255's last row; all blank.
    for (uint32_t offset = 128 * 8; offset < 256 * 8; ++offset) {
        ASSERT_EQ(rom[offset], 0) << "byte " << offset << " after the table's start";
    }
}

TEST(RomFont, OnlyCharacterZeroAndTheSpaceAreBlank) {
    for (int ch = 0; ch < platform::RomFontGlyphs; ++ch) {
        SCOPED_TRACE(Name(ch));
        EXPECT_EQ(HasInk(ch), ch != 0 && ch != ' ');
    }
}

TEST(RomFont, NoTwoCodesShareAGlyph) {
    for (int a = 1; a < platform::RomFontGlyphs; ++a) {
        for (int b = a + 1; b < platform::RomFontGlyphs; ++b) {
            if (a == ' ' || b == ' ') {
                continue;
            }
            bool same = true;
            for (int row = 0; row < 8; ++row) {
                same = same && RomFont[a][row] == RomFont[b][row];
            }
            EXPECT_FALSE(same) << Name(a) << " and " << Name(b);
        }
    }
}

// Letters and digits keep to the left seven columns, so the eighth separates one character from
// the next; only the descenders of g, j, p, q and y reach the bottom row.
TEST(RomFont, LettersAndDigitsKeepTheirColumnAndRowOfSpace) {
    const std::string descenders = "gjpqy";
    for (int ch = 0; ch < platform::RomFontGlyphs; ++ch) {
        if (!std::isalnum(ch)) {
            continue;
        }
        SCOPED_TRACE(Name(ch));
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(RomFont[ch][row] & 0x01, 0) << "column 7 inked in row " << row;
        }
        const bool descends = descenders.find(static_cast<char>(ch)) != std::string::npos;
        EXPECT_EQ(RomFont[ch][7] != 0, descends);
    }
}

// Capitals and digits all stand on row 6 and reach up to row 0, so a line of them is even.
TEST(RomFont, CapitalsAndDigitsFillRowsZeroToSix) {
    for (int ch = 0; ch < platform::RomFontGlyphs; ++ch) {
        if (!std::isupper(ch) && !std::isdigit(ch)) {
            continue;
        }
        SCOPED_TRACE(Name(ch));
        EXPECT_NE(RomFont[ch][0], 0);
        EXPECT_NE(RomFont[ch][6], 0);
    }
}

// Small letters without ascenders begin below the capitals' top: a, c, e, m, n, o, r, s, u, v,
// w, x, y and z have no ink in rows 0 and 1.
TEST(RomFont, SmallLettersWithoutAscendersStartAtRowTwo) {
    for (const char ch : std::string("acemnorsuvwxyz")) {
        SCOPED_TRACE(Name(ch));
        EXPECT_EQ(RomFont[static_cast<uint8_t>(ch)][0], 0);
        EXPECT_EQ(RomFont[static_cast<uint8_t>(ch)][1], 0);
        EXPECT_NE(RomFont[static_cast<uint8_t>(ch)][2], 0);
    }
}

} // namespace
