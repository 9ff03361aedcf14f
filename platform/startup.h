// Bringing up the stand-in PC before the system's first step.
#pragma once

namespace platform {

// Sets the floating-point unit to extended precision, rounding to nearest (and checks that it
// took), then chooses the frontend from KALIDROME_VIDEO and the paces from KALIDROME_FPS. An
// unknown setting ends the program here, with a one-line message on stderr and exit status 1,
// before anything else happens. Called once, first thing, by the demo's main.
void StartPC();

// The floating-point half of StartPC alone, for programs that bring up their own frontend (the
// recorder) and for tests.
void StartRuntime();

// Makes SIGINT and SIGTERM end the run the way a keystroke does, through the normal shut-down.
// StartPC does this; a program with its own frontend calls it after installing the frontend.
void CatchStopSignals();

} // namespace platform
