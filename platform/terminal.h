// The terminal frontend on given descriptors, and the colour depth a terminal asks for.
#pragma once

#include "platform/frontend.h"
#include "platform/terminal_picture.h"

#include <memory>

namespace platform {

// 24-bit colour when COLORTERM says the terminal has it ("truecolor" or "24bit"), otherwise the
// 256-colour palette every modern terminal has. colorterm may be null (unset).
ColourDepth ColourDepthFor(const char* colorterm);

// The terminal frontend with its keyboard on input and its screen on output. MakeTerminalFrontend
// is this one on standard input and output at the depth COLORTERM asks for.
std::unique_ptr<Frontend> MakeTerminalFrontend(int input, int output, ColourDepth depth);

} // namespace platform
