// Choosing the stand-in PC's frontend and pace from the settings, once at start-up.
#pragma once

namespace platform {

// Chooses the frontend from KALIDROME_VIDEO and the pace from KALIDROME_FPS and installs them. An
// unknown setting ends the program here, with a one-line message on stderr and exit status 1,
// before anything else happens. Called once by the demo's start-up, after StartRuntime.
void InstallChosenFrontend();

} // namespace platform
