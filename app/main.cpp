// Kalidrome: the demo on the frontend its settings choose.
//
// The command line is the stand-in PC's, as a PC's settings are: it chooses how the demo is
// watched, and the system itself never sees it.
#include "app/start_up.h"
#include "platform/frontends/startup.h"

int main(int argc, char* argv[]) {
    app::StartAndRunDemo([argc, argv] { platform::InstallChosenFrontend(argc, argv); });
    return 0;
}
