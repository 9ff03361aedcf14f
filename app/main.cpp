// Kalidrome: the demo on the frontend its settings choose.
#include "app/start_up.h"
#include "platform/frontends/startup.h"

int main() {
    app::StartAndRunDemo(platform::InstallChosenFrontend);
    return 0;
}
