// The keyboard poll's own settings: the pace of a slower machine, and a request to stop that the
// poll reports as a keystroke.
#pragma once

#include <cstdint>

namespace platform {

// Holds every frame to 1/fps seconds at the keyboard poll, as a machine that manages at most fps
// frames a second would; 0 lifts the limit.
void LimitFrameRate(uint32_t fps);

// Makes the next keyboard poll report a keystroke, so the run ends through the normal shut-down.
// Async-signal-safe: the stop-signal handlers call it with their signal (SIGINT, SIGTERM and
// SIGHUP from start-up on).
void RequestStop(int signal);

// The signal that asked for the stop, or 0 when none did.
int StopSignal();

// Ends the process for a stop that comes while the system is not in its frame loop (the mesh file
// being opened or read, which can wait on a pipe for ever): every file closed, the frontend
// restored, and the exit status of a stopped run, 0 as after a keystroke unless the program set
// another rule (the recorder gives 128 + the signal).
[[noreturn]] void EndStoppedRun();
using StoppedRunStatus = uint8_t (*)(int signal);
void SetStoppedRunStatus(StoppedRunStatus status);

} // namespace platform
