// The headless frontend: no picture, standard input for the keyboard.
#pragma once

#include "platform/pc/frontend.h"

#include <memory>

namespace platform {

// No picture; standard input stands in for the keyboard.
std::unique_ptr<Frontend> MakeHeadlessFrontend();

} // namespace platform
