// Installing the frontend and the pace that the demo's settings chose (platform/launch makes the
// choice), once at start-up.
#pragma once

#include "platform/launch/watch_settings.h"

namespace platform {

// Installs the frontend and the pace the settings choose (platform/launch reads them). Called once
// by the demo's start-up, after StartRuntime.
void InstallChosenFrontend(const WatchSettings& settings);

} // namespace platform
