// A request to stop the run, which the keyboard poll reports as a keystroke, and the end of a run
// stopped outside the frame loop.
#pragma once

#include <cstdint>

namespace platform {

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

// Ends the process for a stop while the frontend is stuck on a device that does not answer (a
// display server that has stopped): every file closed and the output flushed, with the status of a
// stopped run, but the frontend not restored and no exit handler or destructor run, since each of
// those would wait on that device for ever.
[[noreturn]] void AbandonStoppedRun();
// The same end with the status given, for a run whose frontend is stuck on a device that has gone
// away (a display server that ended while the window was being opened).
[[noreturn]] void AbandonRun(uint8_t status);
void SetStoppedRunStatus(StoppedRunStatus status);

} // namespace platform
