// The language runtime's start on the stand-in PC: the floating-point unit and the stop signals.
#pragma once

namespace platform {

// Sets the floating-point unit to extended precision, rounding to nearest, and checks that it
// took. The first step of every program's start-up (app::StartAndRunDemo), and of tests that
// compute as the system does.
void StartRuntime();

// Makes SIGINT, SIGTERM and SIGHUP (unless it is ignored, as under nohup) end the run the way a
// keystroke does, through the normal shut-down. Called at start-up once the frontend is installed.
void CatchStopSignals();

} // namespace platform
