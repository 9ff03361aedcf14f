// Which way of drawing a terminal is known to show, from what its environment says it is.
#pragma once

#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/terminal_drawing.h"

#include <functional>
#include <string>

namespace platform {

// The way chosen, and why, in words for the user.
struct DrawingChoice {
    DrawingKind Kind = DrawingKind::Halves;
    std::string Reason;
    // Inside tmux or screen: a query would be answered by the multiplexer, not the terminal.
    bool Multiplexer = false;
    // For kitty's graphics: how the pixels reach the terminal.
    KittyMedium Medium = KittyMedium::Direct;
};

// Sextants where the terminal is known to draw them itself, whatever its font: kitty
// (TERM=xterm-kitty or KITTY_WINDOW_ID set), foot (TERM foot or foot-*), WezTerm
// (TERM_PROGRAM=WezTerm) and Ghostty (TERM_PROGRAM=ghostty or TERM=xterm-ghostty). Half blocks
// everywhere else, and inside tmux or screen (TMUX or STY set, or TERM screen* or tmux*), whose
// outer terminal is not known from here. variable looks an environment variable up (null when
// unset).
DrawingChoice KnownDrawing(const std::function<const char*(const char*)>& variable);

} // namespace platform
