// The terminal frontend on given descriptors, and the colour depth a terminal asks for.
#pragma once

#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_picture.h"
#include "platform/pc/frontend.h"

#include <memory>

namespace platform {

// 24-bit colour when COLORTERM says the terminal has it ("truecolor" or "24bit"), otherwise the
// 256-colour palette every modern terminal has. colorterm may be null (unset).
ColourDepth ColourDepthFor(const char* colorterm);

// The terminal frontend with its keyboard on input and its screen on output.
std::unique_ptr<Frontend> MakeTerminalFrontend(int input, int output, ColourDepth depth,
                                               PixelShape shape = PixelShape::Vga,
                                               DrawingKind kind = DrawingKind::Halves,
                                               KittyMedium medium = KittyMedium::Direct);

// The terminal: keystrokes from standard input, the picture on standard output drawn the way
// given (kitty's with its pixels through medium), at the depth COLORTERM asks for, in the shape
// given.
std::unique_ptr<Frontend> MakeTerminalFrontend(PixelShape shape, DrawingKind kind,
                                               KittyMedium medium = KittyMedium::Direct);

} // namespace platform
