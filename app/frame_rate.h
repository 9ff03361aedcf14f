// The average frames-per-second figure since the first frame, at the bottom right.
#pragma once

#include "raster/short_string.h"

#include <cstdint>

namespace app {

// A reading of the clock in whole seconds; the hundredths play no part in the readout.
struct ClockTime {
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
};

struct FrameRateReadoutState {
    // Frames completed since StartTime was read: in frame n of the run it is n.
    uint64_t FrameCounter;
    // The clock reading taken just before the first frame.
    ClockTime StartTime;
    // The clock gives times of day only: each reading earlier than the one before it means the
    // run has passed midnight, and a day is counted.
    ClockTime LastReading;
    uint32_t DaysPassed;
};

extern FrameRateReadoutState FrameRateReadout;

constexpr int16_t RateX = 255;
constexpr int16_t RateY = 182;
constexpr uint8_t RateColour = 60;

// The DOS time of day in whole seconds.
ClockTime ReadClock();

// Whole seconds from start to now, a day further for each midnight passed; the fields are
// subtracted signed, so a borrow between them comes out right.
int64_t ElapsedSeconds(ClockTime start, ClockTime now, uint32_t daysPassed);

// FrameCounter / Elapsed rounded to the nearest whole number, ties to even; 0 when no whole second
// has passed.
int32_t FrameRate(uint64_t frameCounter, int64_t elapsed);

// The figure in decimal digits, no leading zeros, followed by " fps".
raster::ShortString FrameRateText(int32_t rate);

// Reads the clock and gives the readout's text for this frame.
raster::ShortString ReadFrameRate();

// Reads the clock and draws the readout at (255, 182). Called once per frame, after the caption.
void DrawFrameRate();

} // namespace app
