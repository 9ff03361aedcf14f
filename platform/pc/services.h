// The stand-in PC's own settings behind the BIOS calls: a slower machine, and a request to stop.
#pragma once

#include <cstdint>

namespace platform {

// Holds every frame to 1/fps seconds at the keyboard poll, as a machine that manages at most fps
// frames a second would; 0 lifts the limit.
void LimitFrameRate(uint32_t fps);

// Makes the next keyboard poll report a keystroke, so the run ends through the normal shut-down.
// Async-signal-safe: the handlers of SIGINT, SIGTERM and SIGHUP call it with their signal.
void RequestStop(int signal);

// The signal that asked for the stop, or 0 when none did.
int StopSignal();

} // namespace platform
