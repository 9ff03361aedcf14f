// Kalidrome: the demo on the frontend its settings choose.
//
// The command line is the stand-in PC's, as a PC's settings are: it chooses how the demo is
// watched, and the system itself never sees it.
#include "app/start_and_run.h"
#include "platform/launch/watch_settings.h"
#include "programs/kalidrome/chosen_frontend.h"
#include "raster/cpu_path.h"

int main(int argc, char* argv[]) {
    const platform::WatchSettings settings = platform::LaunchDemo(
        argc, argv, {raster::AllCpuPathNames(), raster::AvailableCpuPathNames()});
    raster::UseCpuPathNamed(settings.CpuPath);
    app::StartAndRunDemo([&settings] { platform::InstallChosenFrontend(settings); });
    return 0;
}
