// Installing the stand-in PC's frontend and pace that the demo's settings choose, once at
// start-up.
#pragma once

#include "platform/launch/watch_settings.h"

namespace platform {

// Installs the frontend and the pace the settings choose (platform/launch reads them). Called once
// by the demo's start-up, after StartRuntime.
void InstallChosenFrontend(const WatchSettings& settings);

} // namespace platform
