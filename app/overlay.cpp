// The texts drawn over every frame, the caption and the frame-rate readout, as the driver uses
// them.
#include "app/overlay.h"

namespace app {

void StartOverlay() {
    CaptionTicker.ShownChars = FirstShownChars;
    CaptionTicker.Tick = 0;
    CaptionTicker.CaptionIndex = 0;
    // Empty already in a run, which starts the overlay once; cleared so that every start is the
    // same start.
    CaptionTicker.ShownText = {};
    FrameRateReadout.FrameCounter = 0;
    FrameRateReadout.DaysPassed = 0;
    // The clock is read last of all, just before the first frame.
    FrameRateReadout.StartTime = ReadClock();
    FrameRateReadout.LastReading = FrameRateReadout.StartTime;
}

void AdvanceOverlay() {
    ++FrameRateReadout.FrameCounter;
    CaptionTicker.Tick = static_cast<uint16_t>(CaptionTicker.Tick + 1);
}

} // namespace app
