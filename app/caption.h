// The caption that types itself out at the top left, one character every 15 frames, and cycles
// through its four texts.
#pragma once

#include "raster/short_string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

struct CaptionTickerState {
    // One more than the number of the current caption's characters on show.
    uint16_t ShownChars;
    // Frames since the current caption began.
    uint16_t Tick;
    // The current entry of CaptionTexts, 0..3.
    uint16_t CaptionIndex;
    // The text drawn in the latest frame, cursor included; the next frame's step reads its length.
    raster::ShortString ShownText;
};

extern CaptionTickerState CaptionTicker;

// The maker's web address, shown in the third caption.
constexpr std::string_view MakerAddress = "demo.example.org";

constexpr int CaptionCount = 4;
constexpr std::array<std::string_view, CaptionCount> CaptionTexts = {
    "Kalidrome",
    "Flat shading",
    "Visit: demo.example.org",
    "Author: zt48",
};
static_assert(CaptionTexts[2].substr(7) == MakerAddress);

// Frames between one revealed character and the next.
constexpr uint16_t RevealInterval = 15;
// ShownChars at the start of every caption: one character on show.
constexpr uint16_t FirstShownChars = 2;
constexpr char Cursor = '_';
constexpr int16_t CaptionX = 1;
constexpr int16_t CaptionY = 1;
constexpr uint8_t CaptionColour = 70;

// The ticker's step for one frame: a reveal or a change of caption when due, and ShownText
// rebuilt.
void StepCaption();

// The ticker's step for one frame, then its text at (1, 1). Called once per frame, after the
// soften filter, so the text stays sharp.
void DrawCaption();

} // namespace app
