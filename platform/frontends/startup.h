// Bringing up the stand-in PC with the frontend its settings choose, before the system's first
// step.
#pragma once

namespace platform {

// Starts the runtime (StartRuntime), then chooses the frontend from KALIDROME_VIDEO and the paces
// from KALIDROME_FPS, and catches the stop signals. An unknown setting ends the program here, with
// a one-line message on stderr and exit status 1, before anything else happens. Called once, first
// thing, by the demo's main.
void StartPC();

} // namespace platform
