// The language runtime's start on the stand-in PC: the floating-point unit and the stop signals.
#pragma once

namespace platform {

// Sets the floating-point unit to extended precision, rounding to nearest, and checks that it
// took. Called first thing by every program, through StartPC or directly by a program that brings
// up its own frontend (the recorder), and by tests.
void StartRuntime();

// Makes SIGINT and SIGTERM end the run the way a keystroke does, through the normal shut-down.
// StartPC does this; a program with its own frontend calls it after installing the frontend.
void CatchStopSignals();

} // namespace platform
