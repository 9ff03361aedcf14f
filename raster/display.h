// The back buffer, the pixel store that defines the drawable area, and the display device.
#pragma once

#include "platform/pc/screen.h"

#include <array>
#include <cstdint>

namespace raster {

using platform::ScreenHeight;
using platform::ScreenWidth;
constexpr int BufferSize = ScreenWidth * ScreenHeight;

// Rows 0..190 reach the screen; the bottom nine rows of the picture are never presented.
constexpr int PresentedRows = 191;

constexpr uint8_t GraphicsMode = 0x13; // 320x200, 256 colours
constexpr uint8_t TextMode = 0x03;     // 80x25 text

// The off-screen picture every frame is drawn into, laid out as video memory is in mode 13h:
// offset y * 320 + x, one palette index per pixel.
// Aligned to 64 bytes, a cache line, so that wide loads and stores never straddle one needlessly.
alignas(64) extern std::array<uint8_t, BufferSize> BackBuffer;

// Stores c at (x, y) when 0 < x < 319 and 0 < y < 199. The coordinates are compared as unsigned,
// so a negative one, passed sign-extended, fails the upper bound.
void PutPixel(int32_t x, int32_t y, uint8_t c);

// The pixel at (x, y) of the drawable area, or 0 outside it.
uint8_t GetPixel(int32_t x, int32_t y);

// Sets all 64,000 bytes of the back buffer to 0, borders included.
void ClearBuffer();

// Copies rows 0..190 of the back buffer to video memory; rows 191..199 of the screen keep what
// the mode switch left there.
void Present();

// Present followed by ClearBuffer, in one pass over the back buffer where the processor allows:
// the same bytes in video memory and in the back buffer as the two calls leave.
void PresentAndClear();

void SetMode(uint8_t mode);
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Returns at the start of the next vertical retrace; a call made during a retrace waits it out.
void WaitRetrace();

} // namespace raster
