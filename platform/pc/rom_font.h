// The 8x8 character set the stand-in PC keeps in its ROM at 0FFA6Eh.
#pragma once

#include <cstdint>

namespace platform {

constexpr int RomFontGlyphs = 128;

// Codes 0..127, eight bytes each: row 0 first, bit 7 the leftmost column.
extern const uint8_t RomFont[RomFontGlyphs][8];

} // namespace platform
