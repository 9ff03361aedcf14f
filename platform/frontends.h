// The frontends the stand-in PC can be started with; each lives in a file of its own.
#pragma once

#include "platform/frontend.h"

#include <memory>

namespace platform {

// No picture; standard input stands in for the keyboard.
std::unique_ptr<Frontend> MakeHeadlessFrontend();

// An SDL window showing video memory through the DAC at the display's own pace.
std::unique_ptr<Frontend> MakeWindowFrontend();

// The terminal: half-block cells, keystrokes from standard input.
std::unique_ptr<Frontend> MakeTerminalFrontend();

} // namespace platform
