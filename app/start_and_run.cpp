// The start-up order of every program that runs the demo.
#include "app/start_and_run.h"

#include "app/driver.h"
#include "platform/pc/runtime_start.h"
#include "transform/angle_tables.h"

namespace app {

void StartAndRunDemo(const std::function<void()>& installFrontend) {
    platform::StartRuntime();
    installFrontend();
    platform::CatchStopSignals();
    transform::InitAngleTables();
    RunDemo();
}

} // namespace app
