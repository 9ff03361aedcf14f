// The frontends the stand-in PC can be started with; each lives in a file of its own (the
// terminal's in its own folder, terminal/terminal.h).
#pragma once

#include "platform/launch/watch_settings.h"
#include "platform/pc/frontend.h"

#include <memory>

namespace platform {

// No picture; standard input stands in for the keyboard.
std::unique_ptr<Frontend> MakeHeadlessFrontend();

// An SDL window showing video memory through the DAC at the display's own pace, scaled, shaped and
// saved as the settings say.
std::unique_ptr<Frontend> MakeWindowFrontend(const WatchSettings& settings);

} // namespace platform
