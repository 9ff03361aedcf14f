// Choosing the stand-in PC's frontend and pace from its command line and settings, once at
// start-up.
#pragma once

namespace platform {

// Reads the PC's command line and environment (command_line.h, watch_settings.h). --help and
// --version are answered and end the program here; a bad command line ends it with the reason, the
// short usage and status 2, a bad variable or a --dir that cannot be entered with a one-line
// message and status 1, before anything else happens. Then the PC enters the folder to run in, and
// the frontend and the pace are installed. Called once by the demo's start-up, after
// StartRuntime, with the program's arguments.
void InstallChosenFrontend(int argc, char* argv[]);

} // namespace platform
