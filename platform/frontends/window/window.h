// The window frontend: the stand-in PC's screen in an SDL window.
#pragma once

#include "platform/launch/watch_settings.h"
#include "platform/pc/frontend.h"

#include <memory>

namespace platform {

// An SDL window showing video memory through the DAC at the display's own pace, scaled, shaped and
// saved as the settings say.
std::unique_ptr<Frontend> MakeWindowFrontend(const WatchSettings& settings);

} // namespace platform
