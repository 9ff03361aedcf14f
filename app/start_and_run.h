// The start-up order of every program that runs the demo, written once.
#pragma once

#include <functional>

namespace app {

// Brings the system up in the order it was designed for and runs the demo: the language runtime
// first (the floating-point unit in extended precision, rounding to nearest), then the frontend,
// which installFrontend installs and which may end the program on a bad setting before anything
// else has happened, then the stop signals (SIGINT and SIGTERM end the run through the normal
// shut-down, so a recording cut short keeps its frames), the angle tables, and the driver. Returns
// after a normal run, as RunDemo does.
void StartAndRunDemo(const std::function<void()>& installFrontend);

} // namespace app
