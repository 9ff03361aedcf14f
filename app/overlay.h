// The texts drawn over every frame, the caption and the frame-rate readout, as the driver uses
// them.
#pragma once

#include "app/caption.h"
#include "app/frame_rate.h"

namespace app {

// The caption's and the readout's start values, then the clock read into StartTime. Called once,
// as the driver's last step before the first frame, so the clock starts after all set-up.
void StartOverlay();

// One more frame completed: FrameCounter and the caption's Tick each grow by 1. Called once per
// frame, after the picture is presented and cleared.
void AdvanceOverlay();

} // namespace app
